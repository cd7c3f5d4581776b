#pragma once
// The DEPENDENCIES setting of a table: its entries resolved into a list of table files, and
// the PRIORITYVALUES entries looked up by name.
//
// Entries come from files and are untrusted: only regular files are listed, a directory is
// listed at most once per mask in one expansion (so links cannot make it loop), the walk is
// bounded in depth and in the number of entries, a file that cannot be read counts as no
// table, and nothing is ever written.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/classes.h"

// How far one expansion goes: the nesting of dependency files and subdirectories, and the
// number of entries it takes into the list.
inline constexpr int32_t MaxDependencyDepth = 64;
inline constexpr int32_t MaxDependencyFiles = 10000;

// Appends the table files that the entries of a DEPENDENCIES text name; the subdirectories
// of "**" and "***" entries are appended as star entries for ExpandDependencyList.
void CollectFilesFromMaskList(const std::string& dependencies, TStringList& files,
                              const std::string& baseDir);
// The first directory of the list (directories separated by the separator) that holds a file
// of that name, joined with the name; '' when none does.
std::string FindFileInPathList(const std::string& fileName, const std::string& directories,
                               char separator);
// Replaces the star entries of the list by what they name and appends every table reachable
// through the DEPENDENCIES of the listed files, each once (names compared without case).
void ExpandDependencyList(TStringList& files, const std::string& baseDir);
// The dependency list of a table: its DEPENDENCIES collected and expanded in one walk.
void BuildDependencyList(const std::string& dependencies, const std::string& baseDir,
                         TStringList& files);
// The rest of the first line that begins with "[" + key + "]=", and that line's place in index
// when asked; False and '' when none does.
bool ValueOfBracketKey(const TStringList& list, const std::string& key, std::string& value, size_t* index = nullptr);
// Reorders file names: those of missing files first, in reverse order, then the others.
void ListMissingFilesFirst(TStringList& list);
