#pragma once
// Streams, components and string lists: the run-time library pieces that the engine is built on.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Errors raised by the run-time pieces; the engine turns them into failure results.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class EStreamError : public Exception {
public:
    using Exception::Exception;
};
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EListError : public Exception {
public:
    using Exception::Exception;
};
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A point of integer coordinates, as the run-time library's geometry passes it.
struct TPoint {
    int32_t X = 0;
    int32_t Y = 0;

    bool operator==(const TPoint&) const = default;
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// A positioned sequence of bytes. Sizes and positions are 64-bit; callers that keep
// 32-bit positions check their own limits.
class TStream {
public:
    virtual ~TStream() = default;

    // Reads up to count bytes at the position; returns how many were read.
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    // Writes count bytes at the position; returns how many were written.
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t GetSize() = 0;
    virtual void SetSize(int64_t newSize) = 0;

    int64_t GetPosition() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }

    // Reads or writes exactly count bytes, raising EReadError / EWriteError otherwise.
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);

    // Copies count bytes from the source's position; count 0 copies the whole source from
    // its start. Returns the number of bytes copied.
    int64_t CopyFrom(TStream& source, int64_t count);
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return static_cast<int64_t>(data_.size()); }
    void SetSize(int64_t newSize) override;

    void Clear();
    void LoadFromFile(const std::string& fileName);
    void LoadFromStream(TStream& source);
    // Writes the whole stream to the file, created or emptied first.
    void SaveToFile(const std::string& fileName);
    void SaveToStream(TStream& target);

    uint8_t* Memory() { return data_.data(); }
    const uint8_t* Memory() const { return data_.data(); }
    std::vector<uint8_t>& Bytes() { return data_; }
    const std::vector<uint8_t>& Bytes() const { return data_; }

private:
    std::vector<uint8_t> data_;
    int64_t position_ = 0;
};

// File open modes, as the run-time library combines them.
enum : uint16_t {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmCreate = 0xFF00,  // create, or empty an existing file; open for reading and writing
};

class TFileStream : public TStream {
public:
    // Raises EFOpenError (EFCreateError for fmCreate) when the file cannot be opened.
    TFileStream(const std::string& fileName, uint16_t mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override;
    void SetSize(int64_t newSize) override;

    // Forces the written bytes to the disk; raises EWriteError when that fails.
    void FlushToDisk();
    const std::string& FileName() const { return fileName_; }
    // The open file's descriptor, for positioned reads and writes through platform/fileio.h.
    int Handle() const { return fd_; }

private:
    std::string fileName_;
    int fd_ = -1;
};

// The owner-and-name base of the system's components.
class TComponent {
public:
    explicit TComponent(TComponent* owner = nullptr) : owner_(owner) {}
    virtual ~TComponent() = default;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* GetOwner() const { return owner_; }
    const std::string& GetName() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }

private:
    TComponent* owner_;
    std::string name_;
};

// An ordered, unsorted list of byte strings.
class TStringList {
public:
    TStringList() = default;

    int32_t Count() const { return static_cast<int32_t>(lines_.size()); }
    // Appends and returns the new line's index.
    int32_t Add(const std::string& s);
    // Index 0 .. Count; EListError otherwise.
    void Insert(int32_t index, const std::string& s);
    // Index 0 .. Count-1; EListError otherwise.
    void Delete(int32_t index);
    void Exchange(int32_t index1, int32_t index2);
    void Clear() { lines_.clear(); }

    const std::string& Strings(int32_t index) const;
    void SetStrings(int32_t index, const std::string& s);
    const std::string& operator[](int32_t index) const { return Strings(index); }

    // Every line followed by the platform line break.
    std::string GetText() const;
    // Splits at CR, LF or CR LF; a final line break adds no empty line.
    void SetText(const std::string& text);

    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const;

    std::vector<std::string>& Lines() { return lines_; }
    const std::vector<std::string>& Lines() const { return lines_; }

private:
    void CheckIndex(int32_t index, int32_t limit) const;
    std::vector<std::string> lines_;
};
