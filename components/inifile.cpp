/*
 * Keeps a key file as a list of lines and answers every read by scanning that list: FindSection
 * finds a header, BodyEnd bounds its body, and FindEntry searches that body for "key=". Each write
 * first checks that its text can be read back as written. It then edits IniLines in place and
 * saves the whole list through SaveAndAnnounce, which calls the modification handler only after a
 * successful save. ReadSection and MergeSection share SectionBuffer, so a merge overwrites
 * whatever an earlier ReadSection left there.
 */
#include "components/inifile.h"

#include "components/moxcomponents.h"
#include "platform/sysutils.h"

namespace {

std::string Header(const std::string& section) { return "[" + section + "]"; }

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

bool StartsWith(const std::string& line, const std::string& prefix) {
    return line.size() >= prefix.size() && line.compare(0, prefix.size(), prefix) == 0;
}

// A line starting with "[" ends the section above it, whatever follows.
bool EndsASection(const std::string& line) { return StartsWith(line, "["); }

// A key whose line would end its section or that holds "=" (its entry would be taken for that
// of the key before the "=") cannot be read back as written.
bool KeyFitsTheLineFormat(const std::string& key) {
    return !HasLineBreak(key) && key.find('=') == std::string::npos && !EndsASection(key);
}

}  // namespace

TINIFILE::TINIFILE(TComponent* owner) : TComponent(owner) {}

int32_t TINIFILE::FindSection(const std::string& section) const {
    const std::string header = Header(section);
    for (int32_t i = 0; i < IniLines.Count(); ++i)
        if (SameTextAscii(IniLines[i], header)) return i;
    return -1;
}

int32_t TINIFILE::BodyEnd(int32_t headerIndex) const {
    int32_t i = headerIndex + 1;
    while (i < IniLines.Count() && !EndsASection(IniLines[i])) ++i;
    return i;
}

int32_t TINIFILE::FindEntry(int32_t headerIndex, const std::string& key) const {
    const std::string prefix = key + "=";
    const int32_t end = BodyEnd(headerIndex);
    // The search stops at the body's end, so an equal key in a later section is never taken for
    // this one.
    for (int32_t i = headerIndex + 1; i < end; ++i)
        if (StartsWith(IniLines[i], prefix)) return i;
    return -1;
}

std::string TINIFILE::ReadString(const std::string& section, const std::string& key,
                                 const std::string& fallback) const {
    const int32_t header = FindSection(section);
    if (header < 0) return fallback;
    const int32_t entry = FindEntry(header, key);
    if (entry < 0) return fallback;
    // Adding 1 to the key's size skips the "=" too: key "W" on line "W=640" gives "640". Because
    // the prefix includes "=", key "W" never matches "Wide=3".
    return IniLines[entry].substr(key.size() + 1);
}

bool TINIFILE::ReadBool(const std::string& section, const std::string& key, bool fallback) const {
    const std::string value = Trim(ReadString(section, key, ""));
    if (value == "1") return true;
    if (value == "0") return false;
    return fallback;
}

int32_t TINIFILE::ReadInteger(const std::string& section, const std::string& key, int32_t fallback) const {
    int32_t value = 0;
    // A missing entry reads as the fallback's own text, which parses back to the fallback. Text
    // that does not parse, such as "12x", also gives the fallback.
    return TryStrToInt(ReadString(section, key, IntToStr(fallback)), value) ? value : fallback;
}

void TINIFILE::ReadSection(const std::string& section) {
    SectionBuffer.Clear();
    const int32_t header = FindSection(section);
    if (header < 0) return;
    const int32_t end = BodyEnd(header);
    for (int32_t i = header + 1; i < end; ++i) SectionBuffer.Add(IniLines[i]);
}

bool TINIFILE::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    // This check runs before any change, so a refused write leaves both IniLines and the file
    // untouched.
    if (HasLineBreak(section) || !KeyFitsTheLineFormat(key) || HasLineBreak(value)) return false;
    const std::string line = key + "=" + value;
    const int32_t header = FindSection(section);
    if (header < 0) {
        // A new section is appended at the end of the lines, with this entry as its only body
        // line.
        IniLines.Add(Header(section));
        IniLines.Add(line);
    } else {
        const int32_t entry = FindEntry(header, key);
        if (entry >= 0) IniLines.SetStrings(entry, line);
        else IniLines.Insert(header + 1, line);
    }
    return SaveAndAnnounce();
}

bool TINIFILE::WriteBool(const std::string& section, const std::string& key, bool value) {
    if (!WriteString(section, key, value ? "1" : "0")) return false;
    Announce();
    return true;
}

bool TINIFILE::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
    if (!WriteString(section, key, IntToStr(value))) return false;
    Announce();
    return true;
}

bool TINIFILE::WriteSection(const std::string& section, const TStringList& lines) {
    if (HasLineBreak(section)) return false;
    // Every line is checked before anything changes, so one bad line refuses the whole body.
    for (const std::string& l : lines.Lines())
        if (HasLineBreak(l) || EndsASection(l)) return false;
    // The lines may be our own SectionBuffer, or even IniLines: work from a copy.
    const std::vector<std::string> body = lines.Lines();
    std::vector<std::string>& all = IniLines.Lines();
    const int32_t header = FindSection(section);
    if (header < 0) {
        all.push_back(Header(section));
        all.insert(all.end(), body.begin(), body.end());
    } else {
        const int32_t end = BodyEnd(header);
        // Only lines after the header are erased and inserted, so the header index stays valid
        // across both steps.
        all.erase(all.begin() + header + 1, all.begin() + end);
        all.insert(all.begin() + header + 1, body.begin(), body.end());
    }
    return SaveAndAnnounce();
}

bool TINIFILE::MergeSection(const std::string& section, const TStringList& lines) {
    if (FindSection(section) < 0) return WriteSection(section, lines);
    // The lines are copied before ReadSection clears SectionBuffer, because they may be
    // SectionBuffer itself.
    const std::vector<std::string> added = lines.Lines();
    ReadSection(section);
    for (const std::string& l : added) {
        bool held = false;
        for (const std::string& old : SectionBuffer.Lines())
            if (SameTextAscii(old, l)) {
                held = true;
                break;
            }
        // An added line joins the buffer, so a repeat of it later in the same input is skipped.
        // For example, body "a=1" merged with "A=1" and "b" gives "a=1" and "b".
        if (!held) SectionBuffer.Add(l);
    }
    // WriteSection copies its input first, so passing SectionBuffer here is fine.
    return WriteSection(section, SectionBuffer);
}

bool TINIFILE::Save() {
    try {
        // An exception while writing becomes false; the lines in memory keep the change.
        return WriteFileAtomically(INIFILEFISIER, IniLines.GetText());
    } catch (const std::exception&) {
        return false;
    }
}

bool TINIFILE::Load() {
    if (!FileExists(INIFILEFISIER)) return true;
    try {
        std::string bytes;
        if (!ReadFileBytes(INIFILEFISIER, bytes)) return false;
        TStringList lines;
        lines.SetText(bytes);
        // The lines are swapped in only after the read and split have succeeded, so any failure
        // keeps the old lines.
        IniLines.Lines().swap(lines.Lines());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TINIFILE::SaveAndAnnounce() {
    if (!Save()) return false;
    Announce();
    return true;
}

void TINIFILE::Announce() {
    if (!ONMODIFICAT) return;
    try {
        // A handler that throws is ignored, so the change still counts as saved.
        ONMODIFICAT(this);
    } catch (...) {
        // A failing handler must not turn a saved change into a failure.
    }
}

namespace inifile {
void Register() { moxcomponents::RegisterComponents(moxcomponents::MoxComponentsPage, {"TINIFILE"}); }
}  // namespace inifile
