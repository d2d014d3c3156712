/*
 * Turns a bullet's drag model into a smooth curve of drag coefficient over Mach, the same curve
 * cut into pieces, and one scale factor. The path runs from (Mach, Cd) points through
 * `build_knots`, which adds a slope to each point, to `piece_of`, which joins neighbouring knots.
 * Standard models take that path at compile time and are then only pointed at; custom points take
 * it at run time inside `Drag::make` and are held in vectors. The tables, knots, pieces and
 * catalogue are all indexed by the value of `DragKind`, so their order must stay the same.
 */
#include "engine/drag.h"

#include <array>
#include <bit>
#include <cstdint>
#include <numbers>

namespace vesk::engine {
namespace {

// The public BRL standard projectile drag tables (G1, G7, G2, G5, G6, G8, the lead-nose GL, the sphere GS,
// the rimfire RA4) and a published diabolo airgun-pellet table (GA): (Mach, Cd), Mach strictly increasing.
constexpr std::array<MachCd, 79> kTableG1{
    {{0.0, 0.2629},   {0.05, 0.2558}, {0.1, 0.2487},   {0.15, 0.2413}, {0.2, 0.2344},   {0.25, 0.2278},
     {0.3, 0.2214},   {0.35, 0.2155}, {0.4, 0.2104},   {0.45, 0.2061}, {0.5, 0.2032},   {0.55, 0.202},
     {0.6, 0.2034},   {0.7, 0.2165},  {0.725, 0.223},  {0.75, 0.2313}, {0.775, 0.2417}, {0.8, 0.2546},
     {0.825, 0.2706}, {0.85, 0.2901}, {0.875, 0.3136}, {0.9, 0.3415},  {0.925, 0.3734}, {0.95, 0.4084},
     {0.975, 0.4448}, {1.0, 0.4805},  {1.025, 0.5136}, {1.05, 0.5427}, {1.075, 0.5677}, {1.1, 0.5883},
     {1.125, 0.6053}, {1.15, 0.6191}, {1.2, 0.6393},   {1.25, 0.6518}, {1.3, 0.6589},   {1.35, 0.6621},
     {1.4, 0.6625},   {1.45, 0.6607}, {1.5, 0.6573},   {1.55, 0.6528}, {1.6, 0.6474},   {1.65, 0.6413},
     {1.7, 0.6347},   {1.75, 0.628},  {1.8, 0.621},    {1.85, 0.6141}, {1.9, 0.6072},   {1.95, 0.6003},
     {2.0, 0.5934},   {2.05, 0.5867}, {2.1, 0.5804},   {2.15, 0.5743}, {2.2, 0.5685},   {2.25, 0.563},
     {2.3, 0.5577},   {2.35, 0.5527}, {2.4, 0.5481},   {2.45, 0.5438}, {2.5, 0.5397},   {2.6, 0.5325},
     {2.7, 0.5264},   {2.8, 0.5211},  {2.9, 0.5168},   {3.0, 0.5133},  {3.1, 0.5105},   {3.2, 0.5084},
     {3.3, 0.5067},   {3.4, 0.5054},  {3.5, 0.504},    {3.6, 0.503},   {3.7, 0.5022},   {3.8, 0.5016},
     {3.9, 0.501},    {4.0, 0.5006},  {4.2, 0.4998},   {4.4, 0.4995},  {4.6, 0.4992},   {4.8, 0.499},
     {5.0, 0.4988}}};

// Points lie 0.025 apart from Mach 0.7 to 1.15, where Cd climbs from 0.1202 to above 0.4, and up
// to 0.2 apart near Mach 5. This uneven spacing is why `build_knots` weights its secants by
// interval width.
constexpr std::array<MachCd, 84> kTableG7{
    {{0.0, 0.1198},  {0.05, 0.1197},  {0.1, 0.1196},  {0.15, 0.1194},  {0.2, 0.1193},  {0.25, 0.1194},
     {0.3, 0.1194},  {0.35, 0.1194},  {0.4, 0.1193},  {0.45, 0.1193},  {0.5, 0.1194},  {0.55, 0.1193},
     {0.6, 0.1194},  {0.65, 0.1197},  {0.7, 0.1202},  {0.725, 0.1207}, {0.75, 0.1215}, {0.775, 0.1226},
     {0.8, 0.1242},  {0.825, 0.1266}, {0.85, 0.1306}, {0.875, 0.1368}, {0.9, 0.1464},  {0.925, 0.166},
     {0.95, 0.2054}, {0.975, 0.2993}, {1.0, 0.3803},  {1.025, 0.4015}, {1.05, 0.4043}, {1.075, 0.4034},
     {1.1, 0.4014},  {1.125, 0.3987}, {1.15, 0.3955}, {1.2, 0.3884},   {1.25, 0.381},  {1.3, 0.3732},
     {1.35, 0.3657}, {1.4, 0.358},    {1.5, 0.344},   {1.55, 0.3376},  {1.6, 0.3315},  {1.65, 0.326},
     {1.7, 0.3209},  {1.75, 0.316},   {1.8, 0.3117},  {1.85, 0.3078},  {1.9, 0.3042},  {1.95, 0.301},
     {2.0, 0.298},   {2.05, 0.2951},  {2.1, 0.2922},  {2.15, 0.2892},  {2.2, 0.2864},  {2.25, 0.2835},
     {2.3, 0.2807},  {2.35, 0.2779},  {2.4, 0.2752},  {2.45, 0.2725},  {2.5, 0.2697},  {2.55, 0.267},
     {2.6, 0.2643},  {2.65, 0.2615},  {2.7, 0.2588},  {2.75, 0.2561},  {2.8, 0.2533},  {2.85, 0.2506},
     {2.9, 0.2479},  {2.95, 0.2451},  {3.0, 0.2424},  {3.1, 0.2368},   {3.2, 0.2313},  {3.3, 0.2258},
     {3.4, 0.2205},  {3.5, 0.2154},   {3.6, 0.2106},  {3.7, 0.206},    {3.8, 0.2017},  {3.9, 0.1975},
     {4.0, 0.1935},  {4.2, 0.1861},   {4.4, 0.1793},  {4.6, 0.173},    {4.8, 0.1672},  {5.0, 0.1618}}};

// Cd has a subsonic low of 0.1664 at Mach 0.775 and a peak of 0.4114 at 1.075. Both knots get
// slope zero, so the curve doesn't overshoot either value.
constexpr std::array<MachCd, 85> kTableG2{
    {{0.0, 0.2303},   {0.05, 0.2298}, {0.1, 0.2287},   {0.15, 0.2271}, {0.2, 0.2251},   {0.25, 0.2227},
     {0.3, 0.2196},   {0.35, 0.2156}, {0.4, 0.2107},   {0.45, 0.2048}, {0.5, 0.198},    {0.55, 0.1905},
     {0.6, 0.1828},   {0.65, 0.1758}, {0.7, 0.1702},   {0.75, 0.1669}, {0.775, 0.1664}, {0.8, 0.1667},
     {0.825, 0.1682}, {0.85, 0.1711}, {0.875, 0.1761}, {0.9, 0.1831},  {0.925, 0.2004}, {0.95, 0.2589},
     {0.975, 0.3492}, {1.0, 0.3983},  {1.025, 0.4075}, {1.05, 0.4103}, {1.075, 0.4114}, {1.1, 0.4106},
     {1.125, 0.4089}, {1.15, 0.4068}, {1.175, 0.4046}, {1.2, 0.4021},  {1.25, 0.3966},  {1.3, 0.3904},
     {1.35, 0.3835},  {1.4, 0.3759},  {1.45, 0.3678},  {1.5, 0.3594},  {1.55, 0.3512},  {1.6, 0.3432},
     {1.65, 0.3356},  {1.7, 0.3282},  {1.75, 0.3213},  {1.8, 0.3149},  {1.85, 0.3089},  {1.9, 0.3033},
     {1.95, 0.2982},  {2.0, 0.2933},  {2.05, 0.2889},  {2.1, 0.2846},  {2.15, 0.2806},  {2.2, 0.2768},
     {2.25, 0.2731},  {2.3, 0.2696},  {2.35, 0.2663},  {2.4, 0.2632},  {2.45, 0.2602},  {2.5, 0.2572},
     {2.55, 0.2543},  {2.6, 0.2515},  {2.65, 0.2487},  {2.7, 0.246},   {2.75, 0.2433},  {2.8, 0.2408},
     {2.85, 0.2382},  {2.9, 0.2357},  {2.95, 0.2333},  {3.0, 0.2309},  {3.1, 0.2262},   {3.2, 0.2217},
     {3.3, 0.2173},   {3.4, 0.2132},  {3.5, 0.2091},   {3.6, 0.2052},  {3.7, 0.2014},   {3.8, 0.1978},
     {3.9, 0.1944},   {4.0, 0.1912},  {4.2, 0.1851},   {4.4, 0.1794},  {4.6, 0.1741},   {4.8, 0.1693},
     {5.0, 0.1648}}};

// Unlike G1, this table rises at first, to 0.1734 at Mach 0.2, then dips to 0.1463 at 0.75 before
// the transonic climb. Each of these turning points becomes a knot of slope zero.
constexpr std::array<MachCd, 76> kTableG5{
    {{0.0, 0.171},    {0.05, 0.1719}, {0.1, 0.1727},   {0.15, 0.1732}, {0.2, 0.1734},   {0.25, 0.173},
     {0.3, 0.1718},   {0.35, 0.1696}, {0.4, 0.1668},   {0.45, 0.1637}, {0.5, 0.1603},   {0.55, 0.1566},
     {0.6, 0.1529},   {0.65, 0.1497}, {0.7, 0.1473},   {0.75, 0.1463}, {0.8, 0.1489},   {0.85, 0.1583},
     {0.875, 0.1672}, {0.9, 0.1815},  {0.925, 0.2051}, {0.95, 0.2413}, {0.975, 0.2884}, {1.0, 0.3379},
     {1.025, 0.3785}, {1.05, 0.4032}, {1.075, 0.4147}, {1.1, 0.4201},  {1.15, 0.4278},  {1.2, 0.4338},
     {1.25, 0.4373},  {1.3, 0.4392},  {1.35, 0.4403},  {1.4, 0.4406},  {1.45, 0.4401},  {1.5, 0.4386},
     {1.55, 0.4362},  {1.6, 0.4328},  {1.65, 0.4286},  {1.7, 0.4237},  {1.75, 0.4182},  {1.8, 0.4121},
     {1.85, 0.4057},  {1.9, 0.3991},  {1.95, 0.3926},  {2.0, 0.3861},  {2.05, 0.38},    {2.1, 0.3741},
     {2.15, 0.3684},  {2.2, 0.363},   {2.25, 0.3578},  {2.3, 0.3529},  {2.35, 0.3481},  {2.4, 0.3435},
     {2.45, 0.3391},  {2.5, 0.3349},  {2.6, 0.3269},   {2.7, 0.3194},  {2.8, 0.3125},   {2.9, 0.306},
     {3.0, 0.2999},   {3.1, 0.2942},  {3.2, 0.2889},   {3.3, 0.2838},  {3.4, 0.279},    {3.5, 0.2745},
     {3.6, 0.2703},   {3.7, 0.2662},  {3.8, 0.2624},   {3.9, 0.2588},  {4.0, 0.2553},   {4.2, 0.2488},
     {4.4, 0.2429},   {4.6, 0.2376},  {4.8, 0.2326},   {5.0, 0.228}}};

// The declared size must equal the number of rows. A row too few would leave a last entry of Mach
// 0, which breaks the strictly increasing order that `build_knots` demands.
constexpr std::array<MachCd, 79> kTableG6{
    {{0.0, 0.2617},   {0.05, 0.2553}, {0.1, 0.2491},   {0.15, 0.2432}, {0.2, 0.2376},   {0.25, 0.2324},
     {0.3, 0.2278},   {0.35, 0.2238}, {0.4, 0.2205},   {0.45, 0.2177}, {0.5, 0.2155},   {0.55, 0.2138},
     {0.6, 0.2126},   {0.65, 0.2121}, {0.7, 0.2122},   {0.75, 0.2132}, {0.8, 0.2154},   {0.85, 0.2194},
     {0.875, 0.2229}, {0.9, 0.2297},  {0.925, 0.2449}, {0.95, 0.2732}, {0.975, 0.3141}, {1.0, 0.3597},
     {1.025, 0.3994}, {1.05, 0.4261}, {1.075, 0.4402}, {1.1, 0.4465},  {1.125, 0.449},  {1.15, 0.4497},
     {1.175, 0.4494}, {1.2, 0.4482},  {1.225, 0.4464}, {1.25, 0.4441}, {1.3, 0.439},    {1.35, 0.4336},
     {1.4, 0.4279},   {1.45, 0.4221}, {1.5, 0.4162},   {1.55, 0.4102}, {1.6, 0.4042},   {1.65, 0.3981},
     {1.7, 0.3919},   {1.75, 0.3855}, {1.8, 0.3788},   {1.85, 0.3721}, {1.9, 0.3652},   {1.95, 0.3583},
     {2.0, 0.3515},   {2.05, 0.3447}, {2.1, 0.3381},   {2.15, 0.3314}, {2.2, 0.3249},   {2.25, 0.3185},
     {2.3, 0.3122},   {2.35, 0.306},  {2.4, 0.3},      {2.45, 0.2941}, {2.5, 0.2883},   {2.6, 0.2772},
     {2.7, 0.2668},   {2.8, 0.2574},  {2.9, 0.2487},   {3.0, 0.2407},  {3.1, 0.2333},   {3.2, 0.2265},
     {3.3, 0.2202},   {3.4, 0.2144},  {3.5, 0.2089},   {3.6, 0.2039},  {3.7, 0.1991},   {3.8, 0.1947},
     {3.9, 0.1905},   {4.0, 0.1866},  {4.2, 0.1794},   {4.4, 0.173},   {4.6, 0.1673},   {4.8, 0.1621},
     {5.0, 0.1574}}};

// The first two points share Cd 0.2105, so the first secant is zero. The end rule in `build_knots`
// then gives the first knot slope zero, and the curve stays level up to Mach 0.05.
constexpr std::array<MachCd, 78> kTableG8{
    {{0.0, 0.2105},  {0.05, 0.2105},  {0.1, 0.2104},  {0.15, 0.2104},  {0.2, 0.2103},  {0.25, 0.2103},
     {0.3, 0.2103},  {0.35, 0.2103},  {0.4, 0.2103},  {0.45, 0.2102},  {0.5, 0.2102},  {0.55, 0.2102},
     {0.6, 0.2102},  {0.65, 0.2102},  {0.7, 0.2103},  {0.75, 0.2103},  {0.8, 0.2104},  {0.825, 0.2104},
     {0.85, 0.2105}, {0.875, 0.2106}, {0.9, 0.2109},  {0.925, 0.2183}, {0.95, 0.2571}, {0.975, 0.3358},
     {1.0, 0.4068},  {1.025, 0.4378}, {1.05, 0.4476}, {1.075, 0.4493}, {1.1, 0.4477},  {1.125, 0.445},
     {1.15, 0.4419}, {1.2, 0.4353},   {1.25, 0.4283}, {1.3, 0.4208},   {1.35, 0.4133}, {1.4, 0.4059},
     {1.45, 0.3986}, {1.5, 0.3915},   {1.55, 0.3845}, {1.6, 0.3777},   {1.65, 0.371},  {1.7, 0.3645},
     {1.75, 0.3581}, {1.8, 0.3519},   {1.85, 0.3458}, {1.9, 0.34},     {1.95, 0.3343}, {2.0, 0.3288},
     {2.05, 0.3234}, {2.1, 0.3182},   {2.15, 0.3131}, {2.2, 0.3081},   {2.25, 0.3032}, {2.3, 0.2983},
     {2.35, 0.2937}, {2.4, 0.2891},   {2.45, 0.2845}, {2.5, 0.2802},   {2.6, 0.272},   {2.7, 0.2642},
     {2.8, 0.2569},  {2.9, 0.2499},   {3.0, 0.2432},  {3.1, 0.2368},   {3.2, 0.2308},  {3.3, 0.2251},
     {3.4, 0.2197},  {3.5, 0.2147},   {3.6, 0.2101},  {3.7, 0.2058},   {3.8, 0.2019},  {3.9, 0.1983},
     {4.0, 0.195},   {4.2, 0.189},    {4.4, 0.1837},  {4.6, 0.1791},   {4.8, 0.175},   {5.0, 0.1713}}};

// Identical to G1 through Mach 1.3 and higher from 1.35 on (0.665 against 0.6621). It stops at
// Mach 3.2 while Cd is still rising, so its last knot has a positive slope.
constexpr std::array<MachCd, 66> kTableGL{
    {{0.0, 0.2629},   {0.05, 0.2558}, {0.1, 0.2487},   {0.15, 0.2413}, {0.2, 0.2344},   {0.25, 0.2278},
     {0.3, 0.2214},   {0.35, 0.2155}, {0.4, 0.2104},   {0.45, 0.2061}, {0.5, 0.2032},   {0.55, 0.202},
     {0.6, 0.2034},   {0.7, 0.2165},  {0.725, 0.223},  {0.75, 0.2313}, {0.775, 0.2417}, {0.8, 0.2546},
     {0.825, 0.2706}, {0.85, 0.2901}, {0.875, 0.3136}, {0.9, 0.3415},  {0.925, 0.3734}, {0.95, 0.4084},
     {0.975, 0.4448}, {1.0, 0.4805},  {1.025, 0.5136}, {1.05, 0.5427}, {1.075, 0.5677}, {1.1, 0.5883},
     {1.125, 0.6053}, {1.15, 0.6191}, {1.2, 0.6393},   {1.25, 0.6518}, {1.3, 0.6589},   {1.35, 0.665},
     {1.4, 0.6788},   {1.45, 0.6901}, {1.5, 0.6994},   {1.55, 0.7076}, {1.6, 0.7146},   {1.65, 0.7215},
     {1.7, 0.7277},   {1.75, 0.7338}, {1.8, 0.7394},   {1.85, 0.7448}, {1.9, 0.75},     {1.95, 0.7549},
     {2.0, 0.7594},   {2.05, 0.7639}, {2.1, 0.7678},   {2.15, 0.7716}, {2.2, 0.7755},   {2.25, 0.7793},
     {2.3, 0.7827},   {2.35, 0.786},  {2.4, 0.7893},   {2.45, 0.792},  {2.5, 0.7946},   {2.6, 0.8003},
     {2.7, 0.803},    {2.8, 0.8092},  {2.9, 0.8148},   {3.0, 0.8191},  {3.1, 0.8228},   {3.2, 0.8253}}};

// The points are 0.05 apart throughout, so the weights in `build_knots` are equal, apart from
// rounding. Cd stays at 1.009 from Mach 1.55 to 1.7, and all four of those knots get slope zero,
// which keeps the plateau flat.
constexpr std::array<MachCd, 81> kTableGS{
    {{0.0, 0.4662}, {0.05, 0.4689}, {0.1, 0.4717}, {0.15, 0.4745}, {0.2, 0.4772}, {0.25, 0.48},
     {0.3, 0.4827}, {0.35, 0.4852}, {0.4, 0.4882}, {0.45, 0.492},  {0.5, 0.497},  {0.55, 0.508},
     {0.6, 0.526},  {0.65, 0.559},  {0.7, 0.592},  {0.75, 0.6258}, {0.8, 0.661},  {0.85, 0.6985},
     {0.9, 0.737},  {0.95, 0.7757}, {1.0, 0.814},  {1.05, 0.8512}, {1.1, 0.887},  {1.15, 0.921},
     {1.2, 0.951},  {1.25, 0.974},  {1.3, 0.991},  {1.35, 0.999},  {1.4, 1.003},  {1.45, 1.006},
     {1.5, 1.008},  {1.55, 1.009},  {1.6, 1.009},  {1.65, 1.009},  {1.7, 1.009},  {1.75, 1.008},
     {1.8, 1.007},  {1.85, 1.006},  {1.9, 1.004},  {1.95, 1.0025}, {2.0, 1.001},  {2.05, 0.999},
     {2.1, 0.997},  {2.15, 0.9956}, {2.2, 0.994},  {2.25, 0.9916}, {2.3, 0.989},  {2.35, 0.9869},
     {2.4, 0.985},  {2.45, 0.983},  {2.5, 0.981},  {2.55, 0.979},  {2.6, 0.977},  {2.65, 0.975},
     {2.7, 0.973},  {2.75, 0.971},  {2.8, 0.969},  {2.85, 0.967},  {2.9, 0.965},  {2.95, 0.963},
     {3.0, 0.961},  {3.05, 0.9589}, {3.1, 0.957},  {3.15, 0.9555}, {3.2, 0.954},  {3.25, 0.952},
     {3.3, 0.95},   {3.35, 0.9485}, {3.4, 0.947},  {3.45, 0.945},  {3.5, 0.943},  {3.55, 0.9414},
     {3.6, 0.94},   {3.65, 0.9385}, {3.7, 0.937},  {3.75, 0.9355}, {3.8, 0.934},  {3.85, 0.9325},
     {3.9, 0.931},  {3.95, 0.9295}, {4.0, 0.928}}};

// Points stay 0.025 apart from Mach 0.7 to 1.95, further than in the other tables. Cd is level at
// 0.2281 from Mach 0.2 to 0.65, which gives flat pieces there.
constexpr std::array<MachCd, 87> kTableRA4{
    {{0.0, 0.2283},  {0.05, 0.2283},  {0.1, 0.2282},  {0.15, 0.2281},  {0.2, 0.2281},  {0.25, 0.2281},
     {0.3, 0.2281},  {0.35, 0.2281},  {0.4, 0.2281},  {0.45, 0.2281},  {0.5, 0.2281},  {0.55, 0.2281},
     {0.6, 0.2281},  {0.65, 0.2281},  {0.7, 0.2288},  {0.725, 0.2296}, {0.75, 0.2307}, {0.775, 0.232},
     {0.8, 0.2334},  {0.825, 0.2359}, {0.85, 0.2389}, {0.875, 0.248},  {0.9, 0.2604},  {0.925, 0.2819},
     {0.95, 0.3111}, {0.975, 0.3496}, {1.0, 0.3975},  {1.025, 0.453},  {1.05, 0.501},  {1.075, 0.5476},
     {1.1, 0.5719},  {1.125, 0.5895}, {1.15, 0.5943}, {1.175, 0.5933}, {1.2, 0.5881},  {1.225, 0.581},
     {1.25, 0.5736}, {1.275, 0.569},  {1.3, 0.5651},  {1.325, 0.5629}, {1.35, 0.5609}, {1.375, 0.5591},
     {1.4, 0.5575},  {1.425, 0.5558}, {1.45, 0.5543}, {1.475, 0.5527}, {1.5, 0.5513},  {1.525, 0.5499},
     {1.55, 0.5485}, {1.575, 0.5472}, {1.6, 0.546},   {1.625, 0.5449}, {1.65, 0.5438}, {1.675, 0.5428},
     {1.7, 0.5419},  {1.725, 0.541},  {1.75, 0.5401}, {1.775, 0.5393}, {1.8, 0.5385},  {1.825, 0.5377},
     {1.85, 0.5369}, {1.875, 0.5361}, {1.9, 0.5354},  {1.925, 0.5346}, {1.95, 0.5338}, {2.0, 0.5323},
     {2.1, 0.5294},  {2.2, 0.5267},   {2.3, 0.524},   {2.4, 0.5216},   {2.5, 0.5193},  {2.6, 0.517},
     {2.65, 0.516},  {2.7, 0.5149},   {2.8, 0.5129},  {2.9, 0.5109},   {3.0, 0.5091},  {3.1, 0.5074},
     {3.2, 0.5058},  {3.3, 0.5043},   {3.4, 0.5029},  {3.5, 0.5017},   {3.6, 0.5006},  {3.7, 0.4995},
     {3.8, 0.4986},  {3.9, 0.4977},   {4.0, 0.4969}}};

constexpr std::array<MachCd, 37> kTableGA{
    {{0.0, 0.25},  {0.1, 0.235}, {0.2, 0.221}, {0.3, 0.207}, {0.4, 0.196}, {0.5, 0.189}, {0.6, 0.189},
     {0.7, 0.202}, {0.8, 0.241}, {0.9, 0.329}, {1.0, 0.488}, {1.1, 0.597}, {1.2, 0.649}, {1.3, 0.669},
     {1.4, 0.672}, {1.5, 0.667}, {1.6, 0.657}, {1.7, 0.644}, {1.8, 0.63},  {1.9, 0.616}, {2.0, 0.602},
     {2.1, 0.589}, {2.2, 0.577}, {2.3, 0.566}, {2.4, 0.556}, {2.5, 0.548}, {2.6, 0.54},  {2.7, 0.534},
     {2.8, 0.529}, {2.9, 0.524}, {3.0, 0.521}, {3.1, 0.521}, {3.2, 0.517}, {3.3, 0.514}, {3.4, 0.51},
     {3.5, 0.507}, {3.6, 0.503}}};
// Reads the sign bit itself, so it works in constant evaluation and gives an answer for zero too:
// a flat secant of +0.0 counts as positive in the end rule below.
constexpr bool negative_sign(double v) {
    return (std::bit_cast<std::uint64_t>(v) >> 63) != 0;
}
// Usable at compile time. Negative zero is not below 0.0 and comes back unchanged, which makes no
// difference to the magnitude comparison it serves.
constexpr double abs_of(double v) {
    return v < 0.0 ? -v : v;
}

// Fritsch-Carlson slopes: the weighted harmonic mean of neighbouring secants inside, zero at a local
// extremum, and the shape-preserving three-point end rule (as in Moler's pchip). `out` receives n knots.
// Usable at compile time, so the standard tables' slopes are constant data built by this same code.
constexpr bool build_knots(const MachCd* p, std::size_t n, Knot* out) {
    // One point has no secant to take a slope from. Leaving here also means that an empty input,
    // whose pointers may be null, is never read or written.
    if (n <= 1) return false;
    // The comparison is negated so that a NaN Mach fails along with equal or falling ones. The
    // whole input is checked before `out` is touched, and a pass guarantees that every interval
    // width used as a divisor below is above zero.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (!(p[i].mach < p[i + 1].mach)) return false;
    }
    for (std::size_t i = 0; i < n; ++i) out[i] = Knot{p[i].mach, p[i].cd, 0.0};
    // `h(k)` is the width of the interval from point k to k + 1 and `d(k)` its secant slope, so k
    // may be at most n - 2.
    const auto h = [&](std::size_t k) { return p[k + 1].mach - p[k].mach; };
    const auto d = [&](std::size_t k) { return (p[k + 1].cd - p[k].cd) / h(k); };
    // Two points make a straight line, with the secant as the slope at both ends. They must be
    // handled here because the end rule needs two intervals, and `n - 3` would wrap around.
    if (n == 2) {
        out[0].m = d(0);
        out[1].m = d(0);
        return true;
    }
    for (std::size_t k = 1; k + 1 < n; ++k) {
        const double d0 = d(k - 1);
        const double d1 = d(k);
        // A product above zero means that both secants are non-zero and have the same sign, so the
        // divisions below are defined. At GA's peak, Mach 1.4, the secants are +0.03 and -0.05,
        // and the slope becomes zero.
        if (d0 * d1 > 0.0) {
            // The secant of the shorter interval gets the larger weight. For G1 at Mach 0.6 the
            // widths are 0.05 and 0.1 and the secants 0.028 and 0.131: w1 is 0.25, w2 is 0.2, and
            // the slope is about 0.043, well below the plain average of 0.0795.
            const double w1 = 2.0 * h(k) + h(k - 1);
            const double w2 = h(k) + 2.0 * h(k - 1);
            out[k].m = (w1 + w2) / (w1 / d0 + w2 / d1);
        } else {
            out[k].m = 0.0;
        }
    }
    // Takes the interval touching the end first (`h0`, `d0`) and its inner neighbour second. The
    // starting value is the end slope of the parabola through the three outermost points; the two
    // tests then limit it so that the curve can't bulge past the data.
    const auto end_slope = [](double h0, double h1, double d0, double d1) {
        double m = ((2.0 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
        // A slope running against its own end secant would make the curve turn within the last
        // interval, so it is flattened to zero.
        if (negative_sign(m) != negative_sign(d0)) {
            // Applies where the data turns right after the end interval. G8 starts with secants 0
            // and -0.002, which give m = 0.001; that exceeds three times zero, so the slope is cut
            // to 0.
            m = 0.0;
        } else if (negative_sign(d0) != negative_sign(d1) && abs_of(m) > 3.0 * abs_of(d0)) {
            m = 3.0 * d0;
        }
        return m;
    };
    out[0].m = end_slope(h(0), h(1), d(0), d(1));
    // The right end passes its intervals from the outside in, mirroring the left. For GA the
    // secants are -0.04 and -0.03 over widths of 0.1, which gives a slope of -0.045.
    out[n - 1].m = end_slope(h(n - 2), h(n - 3), d(n - 2), d(n - 3));
    return true;
}

// The knots start as zeros and are filled only if the table has at least two points in strictly
// increasing Mach order, as each table above has. A new or edited table must keep to that.
template <std::size_t N>
constexpr std::array<Knot, N> knots_of(const std::array<MachCd, N>& table) {
    std::array<Knot, N> k{};
    build_knots(table.data(), N, k.data());
    return k;
}

// These arrays have static storage, so the spans below and the pointers handed out by
// `Pchip::standard` stay valid for the whole run.
constexpr auto kKnotsG1 = knots_of(kTableG1);
constexpr auto kKnotsG7 = knots_of(kTableG7);
constexpr auto kKnotsG2 = knots_of(kTableG2);
constexpr auto kKnotsG5 = knots_of(kTableG5);
constexpr auto kKnotsG6 = knots_of(kTableG6);
constexpr auto kKnotsG8 = knots_of(kTableG8);
constexpr auto kKnotsGL = knots_of(kTableGL);
constexpr auto kKnotsGS = knots_of(kTableGS);
constexpr auto kKnotsRA4 = knots_of(kTableRA4);
constexpr auto kKnotsGA = knots_of(kTableGA);

// N knots bound N - 1 intervals: the 79 knots of G1 give 78 pieces. Piece j covers the range from
// knot j to knot j + 1.
template <std::size_t N>
constexpr std::array<CdPiece, N - 1> pieces_of(const std::array<Knot, N>& k) {
    std::array<CdPiece, N - 1> p{};
    for (std::size_t j = 0; j + 1 < N; ++j) p[j] = piece_of(k[j], k[j + 1]);
    return p;
}

constexpr auto kPiecesG1 = pieces_of(kKnotsG1);
constexpr auto kPiecesG7 = pieces_of(kKnotsG7);
constexpr auto kPiecesG2 = pieces_of(kKnotsG2);
constexpr auto kPiecesG5 = pieces_of(kKnotsG5);
constexpr auto kPiecesG6 = pieces_of(kKnotsG6);
constexpr auto kPiecesG8 = pieces_of(kKnotsG8);
constexpr auto kPiecesGL = pieces_of(kKnotsGL);
constexpr auto kPiecesGS = pieces_of(kKnotsGS);
constexpr auto kPiecesRA4 = pieces_of(kKnotsRA4);
constexpr auto kPiecesGA = pieces_of(kKnotsGA);

// The position in this array is the numeric value of `DragKind`. A new standard model must take
// the same position here, in the two arrays below and in the catalogue, or a bullet would get
// another model's curve.
constexpr std::array<std::span<const MachCd>, kStandardDragCount> kTables{
    kTableG1, kTableG7, kTableG2, kTableG5, kTableG6, kTableG8, kTableGL, kTableGS, kTableRA4, kTableGA};
constexpr std::array<std::span<const Knot>, kStandardDragCount> kStandardKnots{
    kKnotsG1, kKnotsG7, kKnotsG2, kKnotsG5, kKnotsG6, kKnotsG8, kKnotsGL, kKnotsGS, kKnotsRA4, kKnotsGA};

constexpr std::array<std::span<const CdPiece>, kStandardDragCount> kStandardPieces{
    kPiecesG1, kPiecesG7, kPiecesG2, kPiecesG5,  kPiecesG6,
    kPiecesG8, kPiecesGL, kPiecesGS, kPiecesRA4, kPiecesGA};

constexpr std::array<DragModelInfo, kStandardDragCount> kCatalogue{{
    {"G1", "Flat base, short blunt nose",
     "Flat-base hunting and handgun bullets, soft points, muzzleloader bullets and slugs. Most box BCs are "
     "G1.",
     0, DragKind::G1},
    {"G7", "Long 7.5\u00b0 boat tail, long tangent ogive",
     "Long-range match, VLD and other modern low-drag boat-tail bullets.", 1, DragKind::G7},
    {"G2", "Cone nose with a sharp shoulder (Aberdeen J projectile)",
     "Artillery-type and military test projectiles; rarely right for small arms.", 2, DragKind::G2},
    {"G5", "Short 7.5\u00b0 boat tail, tangent ogive", "Boat-tail bullets with a shorter nose.", 3,
     DragKind::G5},
    {"G6", "Flat base, long secant ogive", "Flat-base spitzer (spire point) rifle bullets.", 4, DragKind::G6},
    {"G8", "Flat base, very long secant ogive", "Flat-base bullets with a long, sleek nose.", 5,
     DragKind::G8},
    {"GL", "Flat base, blunt exposed-lead nose",
     "Exposed-lead hunting bullets. The same as G1 up to about 1,500 fps.", 6, DragKind::GL},
    {"GS", "Sphere", "Round balls: musket balls and buckshot.", 7, DragKind::GS},
    {"RA4", "Rimfire heel-base bullet", ".22 Long Rifle. Close to G1 at subsonic speeds.", 8, DragKind::RA4},
    {"GA", "Diabolo pellet with a waisted skirt", "Airgun pellets.", 9, DragKind::GA},
}};

// A fixed set of six characters, so trimming doesn't depend on the locale, and bytes outside ASCII
// are never taken for spaces.
constexpr bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
// Changes a to z only and leaves digits and other bytes alone. Only the typed text goes through
// it, so the catalogue's codes must be written in upper case to be found.
constexpr char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

// The span refers to static data and may be kept. Its order is that of the `DragKind` values, not
// alphabetical.
std::span<const DragModelInfo> drag_catalogue() {
    return kCatalogue;
}

// Ignores case and surrounding white space but not spaces inside: " ra4 " finds RA4, while "G 1"
// finds nothing. Empty text matches no code, and neither does the "Custom" that `drag_code` gives.
std::optional<DragModelInfo> by_code(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    for (const DragModelInfo& info : kCatalogue) {
        // Besides skipping hopeless candidates, this keeps the loop below inside `info.code`,
        // since that loop runs over the length of `text`. It also stops "G" from matching as a
        // prefix of "G1".
        if (info.code.size() != text.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < text.size(); ++i) same = same && ascii_upper(text[i]) == info.code[i];
        if (same) return info;
    }
    return std::nullopt;
}

// A kind beyond the standard ones reads "Custom" instead of indexing past the catalogue. The
// returned view refers to static text in both cases.
std::string_view drag_code(DragKind kind) {
    const auto i = static_cast<std::size_t>(kind);
    return i < kStandardDragCount ? kCatalogue[i].code : std::string_view("Custom");
}

// Gives the published points themselves, without slopes. The span is empty for a kind that has no
// standard table, so callers must allow for that.
std::span<const MachCd> standard_table(DragKind kind) {
    const auto i = static_cast<std::size_t>(kind);
    return i < kStandardDragCount ? kTables[i] : std::span<const MachCd>{};
}

// Builds a curve from given points into a vector it hands to the curve, so `points` need not
// outlive the call. Fewer than two points, or Mach values that don't strictly increase, give
// nullopt; the points are not sorted here.
std::optional<Pchip> Pchip::make(std::span<const MachCd> points) {
    std::vector<Knot> k(points.size());
    if (!build_knots(points.data(), points.size(), k.data())) return std::nullopt;
    return Pchip(std::move(k));
}

// Hands over a pointer to the compile-time knots, so nothing is allocated or computed. A kind
// without a standard table gives a curve of zero knots rather than an error; `Drag::make` checks
// the index before it calls this.
Pchip Pchip::standard(DragKind kind) {
    const auto i = static_cast<std::size_t>(kind);
    if (i >= kStandardDragCount) return Pchip(nullptr, 0);
    return Pchip(kStandardKnots[i].data(), kStandardKnots[i].size());
}

CdPieces CdPieces::of(const Pchip& curve) {
    const auto k = curve.knots();
    // Must come before the vector is sized: with no knots, `k.size() - 1` would wrap around to a
    // huge count. A curve without knots, as `Pchip::standard` may give, therefore ends as an empty
    // set of pieces.
    if (k.size() < 2) return CdPieces();
    std::vector<CdPiece> p(k.size() - 1);
    for (std::size_t j = 0; j + 1 < k.size(); ++j) p[j] = piece_of(k[j], k[j + 1]);
    // The Cd of the last knot goes along separately, because the pieces cover only the intervals
    // between knots.
    return CdPieces(std::move(p), k.back().y);
}

// The counterpart of `of` for standard models, pointing at pieces built at compile time. For G1
// that is 78 pieces and an end value of 0.4988, the Cd at Mach 5.
CdPieces CdPieces::standard(DragKind kind) {
    const auto i = static_cast<std::size_t>(kind);
    if (i >= kStandardDragCount) return CdPieces();
    return CdPieces(kStandardPieces[i].data(), kStandardPieces[i].size(), kStandardKnots[i].back().y);
}

// A standard model takes its scale from `bc` alone and ignores mass and diameter; a custom curve
// uses mass and diameter and ignores `bc`. The value used as divisor, `bc` or `mass_kg`, must be
// above zero on entry, as it isn't tested here.
SolverResult<Drag> Drag::make(const BulletInput& bullet) {
    const DragModel& model = bullet.drag_model;
    if (!model.is_custom()) {
        // Without this test an unknown kind would go on with an empty curve, since both `standard`
        // functions accept any value.
        if (model.index() >= kStandardDragCount)
            return std::unexpected(SolverError(InvalidInput{"bullet.drag_model"}));
        return Drag{Pchip::standard(model.kind), CdPieces::standard(model.kind),
                    kStandardDragFactor / bullet.bc};
    }
    auto curve = Pchip::make(model.points);
    // Bad custom points are reported under the same field name as an unknown kind, so the caller
    // can't tell the two apart from the name.
    if (!curve) return std::unexpected(SolverError(InvalidInput{"bullet.drag_model"}));
    // Sea-level density times the frontal area over twice the mass.
    const double k =
        bullet.diameter_m * bullet.diameter_m * std::numbers::pi * 0.25 * 1.225 / (2.0 * bullet.mass_kg);
    // The pieces have to be made before the return statement, which moves the knots out of
    // `curve`.
    CdPieces pieces = CdPieces::of(*curve);
    return Drag{std::move(*curve), std::move(pieces), k};
}

}  // namespace vesk::engine
