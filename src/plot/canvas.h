// Drawing surfaces for the plots. A canvas knows its client size in pixels and
// draws filled rectangles with a one-pixel outline.
#pragma once

#include <cstdint>

// 0xAARRGGBB with full alpha, the layout QImage::Format_RGB32 reads directly.
using Colour = std::uint32_t;

inline constexpr Colour colourWhite = 0xFFFFFFFFu;
inline constexpr Colour colourRed = 0xFFFF0000u;
inline constexpr Colour colourOlive = 0xFF808000u;
inline constexpr Colour colourBlue = 0xFF0000FFu;
// Light grey: the part of the domain that no box has been classified in yet.
inline constexpr Colour colourPending = 0xFFDCDCDCu;

class Canvas {
public:
    virtual ~Canvas() = default;
    virtual int clientWidth() const = 0;
    virtual int clientHeight() const = 0;
    // The rectangle with corners (x1, y1) and (x2, y2): the corners are ordered
    // first, then it covers columns min..max-1 and rows min..max-1. Border
    // pixels take the pen colour, inner pixels the brush colour. Pixels
    // outside the canvas are clipped.
    virtual void rectangle(int x1, int y1, int x2, int y2, Colour brush, Colour pen) = 0;
};
