#pragma once
// Elementary functions written out in plain arithmetic (after fdlibm), so that
// the game's state comes out bit for bit the same on every C library: glibc
// and the browser build's libc round a few sin, atan2 or exp results
// differently. Accurate to about one double ulp; the float forms round that.
namespace rr::maths {

double Sin(double x);
double Cos(double x);
double Atan(double x);
double Atan2(double y, double x);
double Asin(double x);
double Exp(double x);

inline float Sin(float x) { return static_cast<float>(Sin(static_cast<double>(x))); }
inline float Cos(float x) { return static_cast<float>(Cos(static_cast<double>(x))); }
inline float Atan2(float y, float x) { return static_cast<float>(Atan2(static_cast<double>(y), static_cast<double>(x))); }
inline float Asin(float x) { return static_cast<float>(Asin(static_cast<double>(x))); }
inline float Exp(float x) { return static_cast<float>(Exp(static_cast<double>(x))); }

}  // namespace rr::maths
