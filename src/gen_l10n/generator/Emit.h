#pragma once

#include "Catalogue.h"

#include <filesystem>
#include <string>

// Writes the C++ of a checked catalogue into dir (created if needed). A file whose content
// is unchanged is left alone, so that its dependants are not rebuilt.
bool writeSources(const Catalogue &catalogue, const std::filesystem::path &dir, std::string &error);
