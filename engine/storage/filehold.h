#pragma once
// A table file's identity and hold: which file a name leads to, whether that file is as a writer
// last left it, and the locks that keep a second editor out of a table edited in its file and
// readers away from a unit half done.
//
// The locks are open file description locks on bytes far past any table's end: they hold across
// processes and between two opens in one process, and go with the descriptor. A list that edits
// a file in file mode holds the editor's lock from Open on; each step of a unit holds the unit
// lock exclusively, and a reader shares it while it reads. The unit lock is reached through a
// turnstile, so that neither an editor that changes the file unit after unit nor a stream of
// readers shuts the other out.
#include <cstdint>
#include <string>

struct stat;

namespace dbhold {

// The editor's hold, for as long as a list edits the file in file mode. False with EBUSY when
// another list holds it.
bool TakeEditor(int fd);
// Lets go of the editor's hold taken through fd, which stays open.
void ReleaseEditor(int fd);
// Whether a list (of this process or another) edits the file in file mode.
bool HeldByEditor(int fd);
bool HeldByEditor(const std::string& name);

// The unit lock for one step of a unit (exclusive) or one read of the file (shared), waited for
// a bounded time: False then with EBUSY. Released by the destructor.
class TStepHold {
public:
    TStepHold(int fd, bool exclusive);
    ~TStepHold();
    TStepHold(const TStepHold&) = delete;
    TStepHold& operator=(const TStepHold&) = delete;
    explicit operator bool() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

}  // namespace dbhold

namespace fileid {

// Whether two names lead to one file (the same device and inode). False when either leads to none.
bool SameFile(const std::string& a, const std::string& b);
// Whether name leads to the file open as fd; followLinks: a link at the name counts as its target.
bool NameLeadsTo(const std::string& name, int fd, bool followLinks);

// What a file looked like when its writer last left it: which file it is, and the times that every
// change of it moves (its change time moves with every write, also another program's).
struct TFileState {
    uint64_t Device = 0, Inode = 0;
    int64_t Modified = 0, ModifiedNs = 0, Changed = 0, ChangedNs = 0;
    uint64_t Links = 0;

    static TFileState Of(const struct stat& st);
    // The same file, size bytes long, changed by no one since.
    bool Unchanged(const struct stat& st, uint64_t size) const;
    // The same file, size bytes long, whose bytes no one changed since: as Unchanged, except that a
    // name of it that went, came or moved (which moves only the change time) does not count.
    // nameMoved: the file's name as its writer knows it no longer leads to it.
    bool BytesUnchanged(const struct stat& st, uint64_t size, bool nameMoved) const;
};

}  // namespace fileid
