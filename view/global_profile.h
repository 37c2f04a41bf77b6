#pragma once
// The settings shared by the maker's display programs (profile "GlobalSettings" under
// "Veltrane"). An empty section means the values directly under the profile.
#include <string>

std::string GetGlobalProfileString(const std::string& section, const std::string& entry,
                                   const std::string& defaultValue);
