// The profile shared by the maker's display programs.
#include "view/global_profile.h"

#include "profile/sections.h"

std::string GetGlobalProfileString(const std::string& section, const std::string& entry,
                                   const std::string& defaultValue) {
    return vq::profile::GlobalProfileString(section, entry, defaultValue);
}
