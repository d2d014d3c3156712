#!/usr/bin/python3
"""Independent check figures for the starter loads: elevation to dial (mil) and remaining velocity at the
load's own target distance, for its own zero, in ICAO sea-level air at 50 % humidity.

Written from the textbook point-mass model, not from the program's code: the published G7 standard drag
function (McCoy, Modern Exterior Ballistics) interpolated linearly, retardation rho/2 * v^2 * Cd(M) * pi/4
/ (BC * 703.0696 kg/m^2 per lb/in^2), moist-air density from the ideal-gas law with the Magnus-Tetens
saturation pressure, classical RK4 with a 0.1 ms step, zero angle found by bisection. No spin drift, no
wind. Run with /usr/bin/python3 and paste the printed rows into tests/api/starter_test.cpp.
"""
import math

G7 = [(0, 0.1198), (0.05, 0.1197), (0.1, 0.1196), (0.15, 0.1194), (0.2, 0.1193), (0.25, 0.1194),
      (0.3, 0.1194), (0.35, 0.1194), (0.4, 0.1193), (0.45, 0.1193), (0.5, 0.1194), (0.55, 0.1193),
      (0.6, 0.1194), (0.65, 0.1197), (0.7, 0.1202), (0.725, 0.1207), (0.75, 0.1215), (0.775, 0.1226),
      (0.8, 0.1242), (0.825, 0.1266), (0.85, 0.1306), (0.875, 0.1368), (0.9, 0.1464), (0.925, 0.166),
      (0.95, 0.2054), (0.975, 0.2993), (1, 0.3803), (1.025, 0.4015), (1.05, 0.4043), (1.075, 0.4034),
      (1.1, 0.4014), (1.125, 0.3987), (1.15, 0.3955), (1.2, 0.3884), (1.25, 0.381), (1.3, 0.3732),
      (1.35, 0.3657), (1.4, 0.358), (1.5, 0.344), (1.55, 0.3376), (1.6, 0.3315), (1.65, 0.326),
      (1.7, 0.3209), (1.75, 0.316), (1.8, 0.3117), (1.85, 0.3078), (1.9, 0.3042), (1.95, 0.301),
      (2, 0.298), (2.05, 0.2951), (2.1, 0.2922), (2.15, 0.2892), (2.2, 0.2864), (2.25, 0.2835),
      (2.3, 0.2807), (2.35, 0.2779), (2.4, 0.2752), (2.45, 0.2725), (2.5, 0.2697), (2.55, 0.267),
      (2.6, 0.2643), (2.65, 0.2615), (2.7, 0.2588), (2.75, 0.2561), (2.8, 0.2533), (2.85, 0.2506),
      (2.9, 0.2479), (2.95, 0.2451), (3, 0.2424), (3.1, 0.2368), (3.2, 0.2313), (3.3, 0.2258),
      (3.4, 0.2205), (3.5, 0.2154), (3.6, 0.2106), (3.7, 0.206), (3.8, 0.2017), (3.9, 0.1975),
      (4, 0.1935), (4.2, 0.1861), (4.4, 0.1793), (4.6, 0.173), (4.8, 0.1672), (5, 0.1618)]

# caliber, bc (G7), velocity fps, sight height in, zero yd, target yd
LOADS = [(".223 Rem", 0.193, 2750, 2, 100, 300), ("6mm Creedmoor", 0.268, 2960, 1.5, 100, 600),
         ("6.5 Creedmoor", 0.289, 2700, 1.5, 100, 600), ("7mm Rem Mag", 0.349, 2920, 1.5, 100, 800),
         (".308 Win", 0.263, 2668, 1.5, 100, 600), (".300 Win Mag", 0.354, 2850, 1.5, 100, 1000),
         (".338 Lapua Mag", 0.421, 2725, 1.75, 100, 1200), (".50 BMG", 0.508, 2820, 2.5, 100, 1500)]

T = 288.15
P = 101325.0
RH = 0.5
G = 9.80665


def cd(m):
    if m <= G7[0][0]:
        return G7[0][1]
    for (m0, c0), (m1, c1) in zip(G7, G7[1:]):
        if m <= m1:
            return c0 + (c1 - c0) * (m - m0) / (m1 - m0)
    return G7[-1][1]


def air():
    tc = T - 273.15
    psat = 610.94 * math.exp(17.625 * tc / (tc + 243.04))  # Magnus-Tetens (Alduchov-Eskridge)
    pv = RH * psat
    rho = (P - pv) / (287.058 * T) + pv / (461.495 * T)
    sound = math.sqrt(1.4 * 287.058 * T)
    return rho, sound


def fly(angle, v0, bc, until):
    rho, sound = air()
    k = rho / 2 * math.pi / 4 / (bc * 703.0696)
    x, y = 0.0, 0.0
    vx, vy = v0 * math.cos(angle), v0 * math.sin(angle)
    dt = 1e-4

    def acc(vx_, vy_):
        v = math.hypot(vx_, vy_)
        a = k * cd(v / sound) * v
        return -a * vx_, -a * vy_ - G

    t = 0.0
    while True:
        ax1, ay1 = acc(vx, vy)
        ax2, ay2 = acc(vx + ax1 * dt / 2, vy + ay1 * dt / 2)
        ax3, ay3 = acc(vx + ax2 * dt / 2, vy + ay2 * dt / 2)
        ax4, ay4 = acc(vx + ax3 * dt, vy + ay3 * dt)
        nx = x + dt * (vx + dt / 6 * (ax1 + ax2 + ax3))
        ny = y + dt * (vy + dt / 6 * (ay1 + ay2 + ay3))
        nvx = vx + dt / 6 * (ax1 + 2 * ax2 + 2 * ax3 + ax4)
        nvy = vy + dt / 6 * (ay1 + 2 * ay2 + 2 * ay3 + ay4)
        if nx >= until:
            f = (until - x) / (nx - x)
            return y + f * (ny - y), math.hypot(vx + f * (nvx - vx), vy + f * (nvy - vy)), t + f * dt
        x, y, vx, vy, t = nx, ny, nvx, nvy, t + dt


def zero_angle(v0, bc, sight, zero):
    lo, hi = -0.01, 0.05
    for _ in range(60):
        mid = (lo + hi) / 2
        y, _, _ = fly(mid, v0, bc, zero)
        if y > sight:
            hi = mid
        else:
            lo = mid
    return (lo + hi) / 2


for name, bc, fps, sight_in, zero_yd, target_yd in LOADS:
    v0 = fps * 0.3048
    sight = sight_in * 0.0254
    zero = zero_yd * 0.9144
    target = target_yd * 0.9144
    a0 = zero_angle(v0, bc, sight, zero)
    y, v, t = fly(a0, v0, bc, target)
    # The line of sight is level at the sight's height; the dial elevation is the angle, seen from the
    # sight, of the impact below it (positive up).
    elev_mil = math.atan2(sight - y, target) * 1000
    print(f'    {{"{name}", {elev_mil:.3f}, {v / 0.3048:.1f}, {t:.4f}}},')
