#!/usr/bin/python3
"""Independent reference values for the drag-curve builders and the shape estimate.

Chronograph fit: speeds after a distance are integrated in time (not over distance as the engine does),
with a 20-microsecond RK4 step, and the BC that explains a pair is found by the secant method. Shape: the
MC DRAG formulas of McCoy (BRL report ARBRL-TR-02293) written out again from the report's equations.
Run with /usr/bin/python3; paste the printed values into tests/engine/model_test.cpp and shape_test.cpp.
"""
import math
from trajectory_reference import G7, Pchip, cipm_density

CD = Pchip(G7)


def speed_after(v0, dist, bc, r, a):
    """Level flight without gravity, integrated in time until `dist` is covered."""
    k = 0.0006842224409448818 / bc * r
    f = lambda v: -CD(v / a) * k * v * v
    x, v, dt = 0.0, v0, 2e-5
    while True:
        k1 = f(v); k2 = f(v + dt / 2 * k1); k3 = f(v + dt / 2 * k2); k4 = f(v + dt * k3)
        nv = v + dt / 6 * (k1 + 2 * k2 + 2 * k3 + k4)
        nx = x + dt / 6 * (v + 2 * (v + dt / 2 * k1) + 2 * (v + dt / 2 * k2) + (v + dt * k3))
        if nx >= dist:
            # the last bit as a fraction of the step, speed linear over it
            frac = (dist - x) / (nx - x)
            return v + frac * (nv - v)
        x, v = nx, nv


def fit_bc(v1, v2, dist, r, a):
    b0, b1 = 0.2, 0.3
    g0, g1 = speed_after(v1, dist, b0, r, a) - v2, speed_after(v1, dist, b1, r, a) - v2
    for _ in range(40):
        if g1 == g0:
            break
        b0, b1, g0 = b1, b1 - g1 * (b1 - b0) / (g1 - g0), g1
        g1 = speed_after(v1, dist, b1, r, a) - v2
        if abs(g1) < 1e-10:
            break
    return b1


def shape_cd(M, d_m, L, LN, RT, LBT, DB, DM, DBND, layer):
    M2 = M * M
    RE = 23296.3 * M * L * d_m * 1000
    CFL = 1.328 / math.sqrt(RE) * (1 + 0.12 * M2) ** -0.12
    CFT = 0.455 / math.log10(RE) ** 2.58 * (1 + 0.21 * M2) ** -0.32
    CFN, CFB = {0: (CFL, CFL), 1: (CFL, CFT), 2: (CFT, CFT)}[layer]
    if M <= 1:
        P = (1 + 0.2 * M2) ** 3.5
    else:
        P = (1.2 * M2) ** 3.5 * (6 / (7 * M2 - 1)) ** 2.5
    CHI = (M2 - 1) / (2.4 * M2)
    TAU = (1 - DM) / LN
    CDM = 0.0
    if M > 0.91:
        C = 1.122 * (P - 1) * DM * DM / M2
        CDM = (0.254 + 2.88 * CHI) * C if M < 1.41 else 0.85 * C
    if M <= 1:
        MC = (1 + 0.552 * TAU ** 0.8) ** -0.5
        CDW = 0.0 if M <= MC else 0.368 * TAU ** 1.8 + 1.6 * TAU * CHI
    else:
        Z = 1 + 0.368 * TAU ** 1.85
        ZETA = math.sqrt(Z * Z - 1) if M < Z else math.sqrt(M2 - 1)
        EX = (0.1658 * RT + 0.1122) * TAU + 0.049 * RT + 1.587
        CDW = (TAU * ZETA) ** EX * (0.595 * RT ** 2 - 0.5313 * RT + 0.7156 - (0.0779 * RT + 0.0796) * TAU ** 2) / ZETA ** 2
    SWN = math.pi / 2 * LN * (1 + RT * (0.333 + 0.02 / LN ** 2)) * (1 + 1 / (8 * LN ** 2))
    SWB = math.pi * (L - LN)
    SKIN = 1.2732 * (CFN * SWN + CFB * SWB)
    BAND = (DBND - 1) * (M ** 12.5 if M < 0.95 else 0.21 + 0.28 / M2)
    BT = 0.0
    if LBT > 0 and M > 0.85:
        TB = (1 - DB) / (2 * LBT)
        TB23 = 2 * TB ** 2 + TB ** 3
        if M <= 1.1:
            E = math.exp(-2 * LBT)
            B = 2 * TB * ((LBT + 0.5) * E - 0.5) + 1 - E
            BT = 2 * TB23 * B / (0.564 + 1250 * CHI ** 2) if M <= 1 else (1.774 - 9.3 * CHI) * 2 * TB23 * B
        else:
            BETA = math.sqrt(M2 - 1)
            A1 = 0.85 / BETA
            A2 = (1 - 0.6 * RT / M) * ((TAU / 2) ** 2 + 5 * TAU / (6 * BETA) - 0.7435 / M2 * (M * TAU) ** 1.6)
            AA = 2 * TB / BETA + math.exp(-1.1952 * (L - LN - LBT) / M) * A2 - (2.4 * M ** 4 - 4 * (M2 - 1)) * TB ** 2 / (2 * (M2 - 1) ** 2)
            E = math.exp(-A1 * LBT)
            BT = 4 * AA * TB / A1 * (2 * TB * ((LBT + 1 / A1) * E - 1 / A1) + 1 - E)
    K1, K2 = (0.1875, 0.0531) if M < 1 else (0.2477, 0.0345)
    PB = max((1 + 0.09 * M2 * (1 - math.exp(LN - L))) * (1 + 0.25 * M2 * (1 - DB)) / (1 + K1 * M2 + K2 * M2 * M2), 0.0)
    BASE = 1.4286 * (1 - PB) * DB ** 2 / M2
    return (CDM + CDW + SKIN + BAND + BT + BASE, CDM + CDW, SKIN, BAND, BT, BASE, PB)


def main():
    T, p, rh = 293.15, 98000.0, 0.5
    r = cipm_density(T, p, rh) / 1.225
    a = 20.0467 * math.sqrt(T)
    v0 = 820.0
    v1 = speed_after(v0, 300.0, 0.25, r, a)
    v2 = speed_after(v1, 400.0, 0.22, r, a)
    print("// readings at 20 C, 980 hPa, 50 %%: (0 m, %.9g) (300 m, %.9g) (700 m, %.9g)" % (v0, v1, v2))
    for (d, u1, u2) in [(300.0, v0, v1), (400.0, v1, v2)]:
        print("//   mach %.9g bc %.9g" % ((u1 + u2) / 2 / a, fit_bc(u1, u2, d, r, a)))
    shapes = {
        "boattail": (0.00782, 4.0, 2.2, 0.5, 0.6, 0.8, 0.1, 1.0, 2),
        "flat_banded": (0.00570, 3.2, 1.5, 0.9, 0.0, 1.0, 0.2, 1.02, 1),
    }
    for name, s in shapes.items():
        print("// %s: mach, total, head, skin, band, boattail, base, pb" % name)
        for M in (0.5, 0.9, 0.95, 1.0, 1.05, 1.2, 2.0, 3.0):
            print("    {%s}," % ", ".join("%.10g" % v for v in (M,) + shape_cd(M, *s)))


if __name__ == "__main__":
    main()
