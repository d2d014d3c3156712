#!/usr/bin/python3
"""Independent reference trajectories for the engine tests.

A separate point-mass calculation written from the physics, not from the C++ code: CIPM-2007 moist-air
density, the standard-atmosphere lapse, the G7 table with Fritsch-Carlson (PCHIP) interpolation, Miller
stability with Litz's spin-drift estimate. The numerics differ on purpose: RK4 with a step 16 times
smaller than the engine's, the exact crossing found by integrating a partial step (bisection on its
length), and zeroing by the secant method. Run with /usr/bin/python3; paste the printed table into
tests/engine/trajectory_test.cpp.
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


class Pchip:
    """Fritsch-Carlson monotone cubic, written after Moler, Numerical Computing with MATLAB, ch. 3."""

    def __init__(self, pts):
        self.x = [p[0] for p in pts]
        self.y = [p[1] for p in pts]
        n = len(pts)
        h = [self.x[k + 1] - self.x[k] for k in range(n - 1)]
        d = [(self.y[k + 1] - self.y[k]) / h[k] for k in range(n - 1)]
        m = [0.0] * n
        for k in range(1, n - 1):
            if d[k - 1] * d[k] > 0:
                w1 = 2 * h[k] + h[k - 1]
                w2 = h[k] + 2 * h[k - 1]
                m[k] = (w1 + w2) / (w1 / d[k - 1] + w2 / d[k])

        def end(h0, h1, d0, d1):
            s = ((2 * h0 + h1) * d0 - h0 * d1) / (h0 + h1)
            if math.copysign(1, s) != math.copysign(1, d0):
                return 0.0
            if math.copysign(1, d0) != math.copysign(1, d1) and abs(s) > abs(3 * d0):
                return 3 * d0
            return s

        m[0] = end(h[0], h[1], d[0], d[1])
        m[-1] = end(h[-1], h[-2], d[-1], d[-2])
        self.m = m

    def __call__(self, v):
        x, y, m = self.x, self.y, self.m
        if v <= x[0]:
            return y[0]
        if v >= x[-1]:
            return y[-1]
        j = max(i for i in range(len(x) - 1) if x[i] <= v)
        w = x[j + 1] - x[j]
        t = (v - x[j]) / w
        # Hermite form through the two knots with their slopes.
        return (y[j] * (1 + 2 * t) * (1 - t) ** 2 + m[j] * w * t * (1 - t) ** 2
                + y[j + 1] * t * t * (3 - 2 * t) + m[j + 1] * w * t * t * (t - 1))


def cipm_density(T, p, rh):
    """CIPM-2007 density of moist air, kg/m^3."""
    t = T - 273.15
    A, B, C, D = 1.2378847e-5, -1.9121316e-2, 33.93711047, -6.3431645e3
    psv = math.exp(A * T * T + B * T + C + D / T)
    f = 1.00062 + 3.14e-8 * p + 5.6e-7 * t * t
    xv = rh * f * psv / p
    a0, a1, a2 = 1.58123e-6, -2.9331e-8, 1.1043e-10
    b0, b1, c0, c1 = 5.707e-6, -2.051e-8, 1.9898e-4, -2.376e-6
    d, e = 1.83e-11, -7.65e-9
    Z = (1 - p / T * (a0 + a1 * t + a2 * t * t + (b0 + b1 * t) * xv + (c0 + c1 * t) * xv * xv)
         + (p / T) ** 2 * (d + e * xv * xv))
    Ma, Mv, R = 28.96546e-3, 18.01528e-3, 8.314472
    return p * Ma / (Z * R * T) * (1 - xv * (1 - Mv / Ma))


class Shot:
    def __init__(self, *, mv_fps, bc_g7, mass_gr, dia_in, len_in, twist_in, sight_in, zero_yd,
                 temp_c, press_hpa, rh, alt_m, wind_mph=0.0, wind_from_deg=90.0, look_deg=0.0,
                 zero_air=None, powder_temp_c=None, powder_mps_per_c=None):
        self.cd = Pchip(G7)
        self.k = 0.0006842224409448818 / bc_g7   # Cd -> deceleration at 1.225 kg/m^3, BC in lb/in^2
        self.mass = mass_gr * 0.00006479891
        self.mv = mv_fps * 0.3048
        self.sight = sight_in * 0.0254
        self.zero = zero_yd * 0.9144
        self.dia_in, self.len_in, self.twist_in, self.mass_gr = dia_in, len_in, twist_in, mass_gr
        self.air = (temp_c + 273.15, press_hpa * 100.0, rh, alt_m)
        self.zero_air = zero_air if zero_air else self.air
        self.wind = wind_mph * 0.44704
        self.wind_from = math.radians(wind_from_deg)
        self.look = math.radians(look_deg)
        self.powder = (powder_temp_c, powder_mps_per_c)

    def velocity(self, air):
        if self.powder[0] is None:
            return self.mv
        return self.mv + (air[0] - 273.15 - self.powder[0]) * self.powder[1]

    def deriv(self, s, air, wind):
        T0, p0, rh, alt = air
        r0 = cipm_density(T0, p0, rh) / 1.225
        x, y, z, vx, vy, vz = s
        wx, wz = (-wind * math.cos(self.wind_from), -wind * math.sin(self.wind_from)) if wind else (0.0, 0.0)
        h = y  # height above the muzzle
        T = max(T0 - 0.0065 * h, 183.15)
        pr = max(1 - 0.0065 * h / T0, 0.0) ** 5.255876
        rho = r0 * pr * T0 / T
        rel = (vx - wx, vy, vz - wz)
        sp = math.sqrt(sum(c * c for c in rel))
        mach = sp / (20.0467 * math.sqrt(T))
        c = self.cd(mach) * rho * self.k * sp
        return (vx, vy, vz, -c * rel[0], -c * rel[1] - 9.80665, -c * rel[2])

    def rk4(self, s, h, air, wind):
        def add(a, b, f):
            return tuple(ai + f * bi for ai, bi in zip(a, b))
        k1 = self.deriv(s, air, wind)
        k2 = self.deriv(add(s, k1, h / 2), air, wind)
        k3 = self.deriv(add(s, k2, h / 2), air, wind)
        k4 = self.deriv(add(s, k3, h), air, wind)
        return tuple(si + h / 6 * (a + 2 * b + 2 * c + d) for si, a, b, c, d in zip(s, k1, k2, k3, k4))

    def fly(self, ranges, bore, air, wind, look):
        """States exactly at the line-of-sight ranges (ascending), found by integrating a partial step."""
        dt = 0.0025 / 16
        v = self.velocity(air)
        s = (0.0, -self.sight, 0.0, v * math.cos(bore), v * math.sin(bore), 0.0)
        t = 0.0
        out = []
        for R in ranges:
            X = R * math.cos(look)
            while True:
                n = self.rk4(s, dt, air, wind)
                if n[0] >= X:
                    break
                s, t = n, t + dt
            lo, hi = 0.0, dt
            for _ in range(60):
                mid = (lo + hi) / 2
                if self.rk4(s, mid, air, wind)[0] < X:
                    lo = mid
                else:
                    hi = mid
            out.append((t + hi, self.rk4(s, hi, air, wind)))
        return out

    def sg(self, air):
        T, p = air[0], air[1]
        d, l = self.dia_in, self.len_in / self.dia_in
        tw = self.twist_in / d
        v_fps = self.velocity(air) / 0.3048
        sg = 30 * self.mass_gr / (tw ** 2 * d ** 3 * l * (1 + l * l))
        return sg * (v_fps / 2800) ** (1 / 3) * ((T - 273.15) * 1.8 + 32 + 460) / 519 * 29.92 / (p / 3386.389)

    def zero_angle(self):
        def miss(a):
            (_, s), = self.fly([self.zero], a, self.zero_air, 0.0, 0.0)
            return s[1]
        a0, a1 = math.atan2(self.sight, self.zero), math.atan2(self.sight, self.zero) + 0.001
        m0, m1 = miss(a0), miss(a1)
        for _ in range(30):
            if m1 == m0:
                break
            a0, a1, m0 = a1, a1 - m1 * (a1 - a0) / (m1 - m0), m1
            m1 = miss(a1)
            if abs(m1) < 1e-10:
                break
        return a1

    def table(self, ranges):
        bore = self.zero_angle() + self.look
        T0 = self.air[0]
        rows = []
        drift = 0.0
        for R, (t, s) in zip(ranges, self.fly(ranges, bore, self.air, self.wind, self.look)):
            x, y, z, vx, vy, vz = s
            sp = math.sqrt(vx * vx + vy * vy + vz * vz)
            T = max(T0 - 0.0065 * y, 183.15)
            if self.twist_in and self.len_in:
                drift = math.copysign(1, self.twist_in) * 1.25 * (self.sg(self.air) + 1.2) * t ** 1.83 * 0.0254
            drop = y * math.cos(self.look) - x * math.sin(self.look)
            rows.append((R, t, sp, sp / (20.0467 * math.sqrt(T)), drop, z + drift, 0.5 * self.mass * sp * sp))
        return rows


def main():
    common = dict(mv_fps=2600, bc_g7=0.243, mass_gr=175, dia_in=0.308, sight_in=1.5, zero_yd=100)
    std = dict(temp_c=15, press_hpa=1013.25, rh=0.0, alt_m=0.0)
    cases = {
        "calm": Shot(**common, **std, len_in=None, twist_in=0),
        "crosswind": Shot(**common, **std, len_in=None, twist_in=0, wind_mph=10, wind_from_deg=90),
        "hot_high_humid": Shot(**common, temp_c=35, press_hpa=850, rh=0.8, alt_m=1500, len_in=1.24, twist_in=10,
                               wind_mph=10, wind_from_deg=270, look_deg=5,
                               zero_air=(288.15, 101325.0, 0.0, 0.0), powder_temp_c=15, powder_mps_per_c=0.3),
    }
    ranges = [100.0 * i for i in range(1, 11)]
    for name, shot in cases.items():
        print("// %s: range_m, time_s, speed_mps, mach, drop_m, windage_m, energy_j" % name)
        for r in shot.table(ranges):
            print("    {%s}," % ", ".join("%.9g" % v for v in r))


if __name__ == "__main__":
    main()
