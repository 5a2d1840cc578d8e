// Wildcard matching of file names as the Windows file system does it: "*" and "?", case ignored.
#pragma once

#include <QString>

bool wildcardMatch(const QString& pattern, const QString& name);
