#pragma once
// Conversions between RGB and two cylindrical colour models, and the tint of
// a QImage by a QColor.
//
//   HSV (int):   hue 0..359 degrees, saturation and value 0..100 percent
//   HSV (float): hue in degrees, saturation and value 0..1
//   HCL:         hue in thousandths of a degree (0..359999), chroma and
//                lightness in hundred-thousandths (0..100000); chroma is
//                max - min of the channels, lightness (max + min) / 2
//
// pixel<3> results are stored r, g, b; pixel<4> results b, g, r, a (alpha 0).

#include <vg/core/pixel.h>

#include <QColor>
#include <QImage>

namespace vg {

void rgb_to_hsv(unsigned char r, unsigned char g, unsigned char b, int& h, int& s, int& v);
void rgb_to_hsv_float(unsigned char r, unsigned char g, unsigned char b, float& h, float& s, float& v);

template <class P>
P pixel_hsv(int h, int s, int v);
template <class P>
P pixel_hsv_float(float h, float s, float v);

void rgb_to_hcl(unsigned char r, unsigned char g, unsigned char b, int& h, int& c, int& l);
void rgb_to_hcl(unsigned short r, unsigned short g, unsigned short b, int& h, int& c, int& l);

template <class T>
void hcl_to_rgb_8(int h, int c, int l, T& r, T& g, T& b);
template <class T>
void hcl_to_rgb_16(int h, int c, int l, T& r, T& g, T& b);
template <class T>
void hcl_to_rgb_16_adapt_luminance(int h, int c, int l, T& r, T& g, T& b);

}  // namespace vg

// Multiplies every channel by the colour's matching component / 255.
QImage operator*(QImage image, QColor colour);
