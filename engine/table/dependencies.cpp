#include "engine/table/dependencies.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/table/dbfiles.h"
#include "engine/text/generalutils.h"
#include "engine/text/stringlists.h"
#include "platform/sysutils.h"

namespace {

// The delimiter of the other platform, which entries may use and which is turned into ours.
constexpr const char* ForeignPathDelim = "\\";

bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// What one expansion has done so far.
struct DependencyWalk {
    // A directory listed again with the same mask adds only names of tables already listed.
    bool skipRepeatedListings = true;
    // Entries taken into the dependency list so far, deleted star entries included.
    int32_t taken = 0;
    std::set<std::tuple<uint64_t, uint64_t, std::string>> listings;

    int32_t Remaining() const { return std::max(0, MaxDependencyFiles - taken); }

    // False when the directory was listed with this mask before in this walk.
    bool FirstListing(std::string dir, const std::string& mask) {
        EnsureTrailingSlash(dir);
        uint64_t device = 0, inode = 0;
        if (!FileIdentity(dir, device, inode)) return true;  // lists nothing anyway
        const bool first = listings.emplace(device, inode, mask).second;
        return first || !skipRepeatedListings;
    }
};

// A regular file that opens as a table; one that cannot be read counts as none.
bool IsTableFile(const std::string& name) {
    if (!IsRegularFile(name)) return false;
    try {
        return IsDbFile(name);
    } catch (...) {
        return false;
    }
}

std::string DependenciesOfTable(const std::string& name) {
    try {
        return DependenciesOfFile(name);
    } catch (...) {
        return std::string();
    }
}

std::string ListTablesInDirectory(const std::string& dir, const std::string& mask) {
    try {
        return ListDbFilesInDirectory(dir, mask);
    } catch (...) {
        return std::string();
    }
}

// dir + name when such a file exists; a directory text without a delimiter names nothing.
std::string ExistingFileIn(std::string dir, const std::string& name) {
    if (dir.find(PathDelim) == std::string::npos) return std::string();
    EnsureTrailingSlash(dir);
    return FileExists(dir + name) ? dir + name : std::string();
}

// Appends to out what the entries of the text name, at most walk.Remaining() names.
void CollectEntries(const std::string& text, TStringList& out, const std::string& base,
                    DependencyWalk& walk) {
    const int32_t budget = walk.Remaining();
    int32_t appended = 0;
    auto append = [&](const std::string& name) {
        if (appended >= budget) return false;
        out.Add(name);
        ++appended;
        return true;
    };
    TStringList entries;
    SplitByChar(text, entries, 0, ';');
    const std::string cwd = GetCurrentDir();
    for (std::string entry : entries.Lines()) {
        if (appended >= budget) return;
        if (entry.empty()) continue;
        if (entry[0] == '~') {
            std::string dir = base.empty() ? cwd : base;
            EnsureTrailingSlash(dir);
            entry = dir + entry.substr(1);
        }
        if (entry.find('/') == std::string::npos && entry.find('\\') == std::string::npos) {
            // The two directories are tried one after the other, not joined into one list
            // text, so that a directory name holding the list separator stays whole.
            std::string file = base.empty() ? std::string() : ExistingFileIn(base, entry);
            if (file.empty()) file = ExistingFileIn(cwd, entry);
            if (!file.empty() && IsTableFile(file)) append(file);
            continue;
        }
        ReplaceAllText(ForeignPathDelim, std::string(1, PathDelim), entry);
        if (entry.find('*') == std::string::npos) {
            if (IsTableFile(entry)) append(entry);
            continue;
        }
        const std::string mask = EndsWith(entry, "***") ? "***"
                                 : EndsWith(entry, "**") ? "**"
                                 : EndsWith(entry, "*")  ? "*"
                                                         : "";
        if (mask.empty()) continue;  // a star inside the entry names nothing
        const std::string dir = entry.substr(0, entry.size() - mask.size());
        if (!walk.FirstListing(dir, mask)) continue;
        TStringList listed;
        SplitByChar(ListTablesInDirectory(dir, mask), listed, 0, ';');
        for (const std::string& item : listed.Lines()) {
            // Subdirectories come back as star entries; the rest must be regular files.
            if (!EndsWith(item, "*") && !IsRegularFile(item)) continue;
            if (!append(item)) return;
        }
    }
}

void ExpandWith(TStringList& files, const std::string& baseDir, DependencyWalk& walk) {
    std::string base = baseDir.empty() ? GetCurrentDir() : baseDir;
    EnsureTrailingSlash(base);
    // Depth of each entry: 0 for the given ones, one more for what an entry leads to.
    std::vector<int32_t> depth(static_cast<size_t>(files.Count()), 0);
    // Upper-cased names ever listed; a deleted star entry stays here, since listing its
    // directory again would add nothing new.
    std::unordered_set<std::string> known;
    for (const std::string& f : files.Lines()) known.insert(UpperCase(f));

    int32_t i = 0;
    while (i < files.Count()) {
        const std::string entry = files[i];
        const int32_t level = depth[static_cast<size_t>(i)];
        const bool star = entry.find('*') != std::string::npos;
        TStringList found;
        if (star) {
            CollectEntries(entry, found, base, walk);
            files.Delete(i);
            depth.erase(depth.begin() + i);
        } else {
            // A listed file's own DEPENDENCIES resolve against the interpreted table's base.
            CollectEntries(DependenciesOfTable(entry), found, base, walk);
        }
        if (level < MaxDependencyDepth) {
            for (const std::string& item : found.Lines()) {
                if (walk.Remaining() == 0) break;
                const std::string name = ExtractFileName(item) != item ? item : base + item;
                if (!known.insert(UpperCase(name)).second) continue;
                files.Add(name);
                depth.push_back(level + 1);
                ++walk.taken;
            }
        }
        if (!star) ++i;
    }
}

}  // namespace

void CollectFilesFromMaskList(const std::string& dependencies, TStringList& files,
                              const std::string& baseDir) {
    DependencyWalk walk;
    walk.skipRepeatedListings = false;
    CollectEntries(dependencies, files, baseDir, walk);
}

std::string FindFileInPathList(const std::string& fileName, const std::string& directories,
                               char separator) {
    TStringList dirs;
    SplitByChar(directories, dirs, 0, separator);
    for (const std::string& dir : dirs.Lines()) {
        std::string file = ExistingFileIn(dir, fileName);
        if (!file.empty()) return file;
    }
    return std::string();
}

void ExpandDependencyList(TStringList& files, const std::string& baseDir) {
    DependencyWalk walk;
    walk.taken = files.Count();
    ExpandWith(files, baseDir, walk);
}

void BuildDependencyList(const std::string& dependencies, const std::string& baseDir,
                         TStringList& files) {
    files.Clear();
    DependencyWalk walk;
    CollectEntries(dependencies, files, baseDir, walk);
    // The list holds each table once, also when the table's own entries name it twice.
    std::unordered_set<std::string> seen;
    auto& lines = files.Lines();
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [&](const std::string& f) { return !seen.insert(UpperCase(f)).second; }),
                lines.end());
    walk.taken = files.Count();
    ExpandWith(files, baseDir, walk);
}

bool ValueOfBracketKey(const TStringList& list, const std::string& key, std::string& value, size_t* index) {
    const std::string prefix = "[" + key + "]=";
    const std::vector<std::string>& lines = list.Lines();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].size() >= prefix.size() && lines[i].compare(0, prefix.size(), prefix) == 0) {
            value = lines[i].substr(prefix.size());
            if (index) *index = i;
            return true;
        }
    }
    value.clear();
    return false;
}

void ListMissingFilesFirst(TStringList& list) {
    std::vector<std::string> missing, existing;
    for (std::string& line : list.Lines()) (FileExists(line) ? existing : missing).push_back(std::move(line));
    std::reverse(missing.begin(), missing.end());
    missing.insert(missing.end(), std::make_move_iterator(existing.begin()),
                   std::make_move_iterator(existing.end()));
    list.Lines() = std::move(missing);
}
