/*
 * Passes SDL's own platform name on as a string, unchanged.
 */
#include "platform/system.h"

#include <SDL.h>

namespace duel {

std::string os_name() { return SDL_GetPlatform(); }

}  // namespace duel
