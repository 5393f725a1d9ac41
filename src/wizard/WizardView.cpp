/*
 * A switch maps each colour to its fixed RGB; WindowText breaks out to the black fallback.
 */
#include "WizardView.h"

namespace kalto {

Rgb ColourRgb(Colour colour) {
    switch (colour) {
        case Colour::Green: return {0, 128, 0};
        case Colour::Orange: return {255, 128, 64};
        case Colour::Red: return {255, 0, 0};
        case Colour::WindowText: break;
    }
    return {0, 0, 0};
}

}  // namespace kalto
