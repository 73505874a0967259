#pragma once
// Facts about the machine the client runs on.
#include <string>

namespace duel {

// The operating system's name as the platform layer reports it ("Linux", "Android",
// "Windows", "Mac OS X", "iOS"...).
std::string os_name();

}  // namespace duel
