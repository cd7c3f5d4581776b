#pragma once
// TINIFILE: a small key file of sections and key=value lines, kept in memory as its lines and
// written back whole after every change.
//
// A section header is a line that is exactly "[" name "]"; the body runs up to the next line
// starting with "[" or the end of the file. An entry is a body line starting with key "=".
// Sections are found ignoring the case of ASCII letters, keys exactly; the first match wins,
// so a repeated header or key further down is never reached. Every other line (comments,
// blank lines, lines before the first header) stays as it is.
//
// The file is outside input: any bytes are accepted and nothing is trusted beyond the line
// structure. It is rewritten through a temporary file, so a failed save leaves the old file
// whole. The component has no lock: one thread at a time.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/classes.h"

class TINIFILE : public TComponent {
public:
    // Called with the component after each saved change.
    using TONMODIFICAT = std::function<void(TComponent* SENDER)>;

    explicit TINIFILE(TComponent* owner = nullptr);
    ~TINIFILE() override = default;

    const std::string& GetINIFILEFISIER() const { return INIFILEFISIER; }
    // Neither loads nor saves.
    void SetINIFILEFISIER(const std::string& fileName) { INIFILEFISIER = fileName; }
    const TONMODIFICAT& GetONMODIFICAT() const { return ONMODIFICAT; }
    void SetONMODIFICAT(TONMODIFICAT handler) { ONMODIFICAT = std::move(handler); }

    // The entry's value, or the default when the section or the entry is missing.
    std::string ReadString(const std::string& section, const std::string& key, const std::string& fallback) const;
    // "1" and "0", blanks around them ignored; anything else gives the default.
    bool ReadBool(const std::string& section, const std::string& key, bool fallback) const;
    int32_t ReadInteger(const std::string& section, const std::string& key, int32_t fallback) const;
    // Fills GetSectionBuffer() with the section's body lines; empty when there is none.
    void ReadSection(const std::string& section);
    const TStringList& GetSectionBuffer() const { return SectionBuffer; }
    const TStringList& GetIniLines() const { return IniLines; }

    // The writes change the lines, save the file and then call ONMODIFICAT (WriteBool and
    // WriteInteger call it twice). False when the file could not be written: the change then
    // stays in memory and no event is raised. What could not be read back as written is
    // refused (False, nothing changed): a section, key, value or line holding a line break, a
    // key holding "=" or starting with "[", and a section line starting with "[".
    bool WriteString(const std::string& section, const std::string& key, const std::string& value);
    bool WriteBool(const std::string& section, const std::string& key, bool value);
    bool WriteInteger(const std::string& section, const std::string& key, int32_t value);
    // Replaces the section's body by the lines.
    bool WriteSection(const std::string& section, const TStringList& lines);
    // Appends the lines that the body does not hold yet (whole lines, ASCII case ignored).
    bool MergeSection(const std::string& section, const TStringList& lines);

    // Writes the lines to INIFILEFISIER, replacing it whole; no event.
    bool Save();
    // Replaces the lines by the file's when it exists; a missing file changes nothing
    // (True), an unreadable one changes nothing (False). No event.
    bool Load();

private:
    // Index of the section's header line, -1 when there is none.
    int32_t FindSection(const std::string& section) const;
    // One past the last body line of the header at headerIndex.
    int32_t BodyEnd(int32_t headerIndex) const;
    int32_t FindEntry(int32_t headerIndex, const std::string& key) const;
    bool SaveAndAnnounce();
    void Announce();

    TONMODIFICAT ONMODIFICAT;
    std::string INIFILEFISIER;
    TStringList IniLines;
    TStringList SectionBuffer;
};

namespace inifile {
// Puts TINIFILE on the component set's page.
void Register();
}  // namespace inifile
