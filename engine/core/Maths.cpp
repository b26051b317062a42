/*
 * Computes each function by shrinking its argument to a small range, evaluating a polynomial there
 * and undoing the shrinking. Sin and Cos share one reduction and two kernels, and differ only in
 * which kernel and sign a quadrant takes. Asin goes through Atan2, which places the result of Atan
 * in the right quadrant. Exp splits off a power of two.
 */
#include "engine/core/Maths.h"

#include <cmath>
#include <initializer_list>

namespace rr::maths {
namespace {

constexpr double kPi = 3.14159265358979311600e+00;
constexpr double kHalfPi = 1.57079632679489655800e+00;

// sin and cos of |r| <= pi/4.
double KernelSin(double r) {
  constexpr double S1 = -1.66666666666666324348e-01, S2 = 8.33333333332248946124e-03,
                   S3 = -1.98412698298579493134e-04, S4 = 2.75573137070700676789e-06,
                   S5 = -2.50507602534068634195e-08, S6 = 1.58969099521155010221e-10;
  const double z = r * r;
  // The leading r is added last, so the rounding of the small correction hardly touches the
  // result.
  return r + r * z * (S1 + z * (S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)))));
}

double KernelCos(double r) {
  constexpr double C1 = 4.16666666666666019037e-02, C2 = -1.38888888888741095749e-03,
                   C3 = 2.48015872894767294178e-05, C4 = -2.75573143513906633035e-07,
                   C5 = 2.08757232129817482790e-09, C6 = -1.13596475577881948265e-11;
  const double z = r * r;
  return 1.0 - 0.5 * z + z * z * (C1 + z * (C2 + z * (C3 + z * (C4 + z * (C5 + z * C6)))));
}

// x = k * pi/2 + r with |r| <= pi/4 (Cody-Waite, three parts of pi/2).
double Reduce(double x, long long& k) {
  constexpr double kTwoOverPi = 6.36619772367581382433e-01;
  constexpr double P1 = 1.57079632673412561417e+00, P2 = 6.07710050630396597660e-11,
                   P3 = 2.02226624871116645580e-21;
  // Beyond this the three parts run out of bits: fold whole turns away first
  // (exact), keeping the result deterministic if less accurate.
  if (std::fabs(x) > 1e6) x = std::fmod(x, 2 * kPi);
  const double n = std::nearbyint(x * kTwoOverPi);
  k = static_cast<long long>(n);
  // P1 has few enough significant bits that n * P1 is exact for the n reached here; P2 and P3 then
  // supply the rest of pi/2. For x = 3, n is 2 and r is about -0.1416.
  return ((x - n * P1) - n * P2) - n * P3;
}

}  // namespace

double Sin(double x) {
  // Turns an infinity into NaN and passes a NaN on.
  if (!std::isfinite(x)) return x - x;
  long long k = 0;
  const double r = Reduce(x, k);
  // The low two bits give the quadrant for negative k too: k = -1 gives 3, and sin(r - pi/2) is
  // -cos(r).
  switch (k & 3) {
    case 0: return KernelSin(r);
    case 1: return KernelCos(r);
    case 2: return -KernelSin(r);
    default: return -KernelCos(r);
  }
}

double Cos(double x) {
  if (!std::isfinite(x)) return x - x;
  long long k = 0;
  const double r = Reduce(x, k);
  // Cosine runs a quarter turn ahead of sine, so each case is the next one in Sin.
  switch (k & 3) {
    case 0: return KernelCos(r);
    case 1: return -KernelSin(r);
    case 2: return -KernelCos(r);
    default: return KernelSin(r);
  }
}

double Atan(double x) {
  // Arctangents of 0.5, 1, 1.5 and infinity; lo holds what hi loses to rounding.
  static constexpr double hi[] = {4.63647609000806093515e-01, 7.85398163397448278999e-01,
                                  9.82793723247329054082e-01, 1.57079632679489655800e+00};
  static constexpr double lo[] = {2.26987774529616870924e-17, 3.06161699786838301793e-17,
                                  1.39033110312309984516e-17, 6.12323399573676603587e-17};
  static constexpr double aT[] = {3.33333333333329318027e-01,  -1.99999999998764832476e-01,
                                  1.42857142725034663711e-01,  -1.11111104054623557880e-01,
                                  9.09088713343650656196e-02,  -7.69187620504482999495e-02,
                                  6.66107313738753120669e-02,  -5.83357013379057348645e-02,
                                  4.97687799461593236017e-02,  -3.65315727442169155270e-02,
                                  1.62858201153657823623e-02};
  if (std::isnan(x)) return x;
  const bool negative = std::signbit(x);
  double a = std::fabs(x);
  // From here 1/a is too small to change pi/2; infinity also ends here.
  if (a > 1e17) return negative ? -kHalfPi : kHalfPi;
  int id;
  if (a < 0.4375) {
    id = -1;
  } else if (a < 0.6875) {
    id = 0;
    // The angle left after taking off atan(0.5). For a = 0.6 this is 0.2 / 2.6, about 0.0769, and
    // adding hi[0] gives about 0.5404.
    a = (2.0 * a - 1.0) / (2.0 + a);
  } else if (a < 1.1875) {
    id = 1;
    a = (a - 1.0) / (a + 1.0);
  } else if (a < 2.4375) {
    id = 2;
    a = (a - 1.5) / (1.0 + 1.5 * a);
  } else {
    id = 3;
    a = -1.0 / a;
  }
  const double z = a * a, w = z * z;
  const double s1 = z * (aT[0] + w * (aT[2] + w * (aT[4] + w * (aT[6] + w * (aT[8] + w * aT[10])))));
  const double s2 = w * (aT[1] + w * (aT[3] + w * (aT[5] + w * (aT[7] + w * aT[9]))));
  double result;
  if (id < 0) {
    result = a - a * (s1 + s2);
  } else {
    result = hi[id] - ((a * (s1 + s2) - lo[id]) - a);
  }
  return negative ? -result : result;
}

double Atan2(double y, double x) {
  if (std::isnan(x) || std::isnan(y)) return x + y;
  // The sign bit tells -0 from +0 in x, which decides between pi and zero.
  if (y == 0) {
    if (std::signbit(x)) return std::signbit(y) ? -kPi : kPi;
    return y;  // keeps the sign of zero
  }
  if (x == 0) return y > 0 ? kHalfPi : -kHalfPi;
  const double a = Atan(std::fabs(y / x));
  // The angle of |y/x| lies in the first quadrant. For y = 1, x = -1 it is pi/4, mirrored here to
  // 3pi/4.
  const double r = x > 0 ? a : kPi - a;
  return y < 0 ? -r : r;
}

double Asin(double x) {
  if (std::isnan(x) || std::fabs(x) > 1) return std::nan("");
  // The factored form keeps digits that 1 - x * x would lose near 1. At x = 1 the root is 0 and
  // Atan2 returns pi/2.
  return Atan2(x, std::sqrt((1.0 - x) * (1.0 + x)));
}

double Exp(double x) {
  if (std::isnan(x)) return x;
  if (x > 709.7) return HUGE_VAL;
  if (x < -745.2) return 0.0;
  constexpr double kLn2Hi = 6.93147180369123816490e-01, kLn2Lo = 1.90821492927058770002e-10;
  constexpr double kInvLn2 = 1.44269504088896338700e+00;
  const double n = std::nearbyint(x * kInvLn2);
  // For x = 1, n is 1 and r about 0.3069; e^r is about 1.3591, and doubling it gives 2.7183.
  const double r = (x - n * kLn2Hi) - n * kLn2Lo;  // |r| <= ln2 / 2
  // Taylor to r^13: below 1e-17 relative on that range.
  double p = 1.0 / 6227020800.0;
  // Factorials from 12! down to 1! and 0!, highest power first, hence the two ones at the end.
  for (double d : {479001600.0, 39916800.0, 3628800.0, 362880.0, 40320.0, 5040.0, 720.0, 120.0, 24.0, 6.0, 2.0, 1.0,
                   1.0}) {
    p = p * r + 1.0 / d;
  }
  return std::ldexp(p, static_cast<int>(n));
}

}  // namespace rr::maths
