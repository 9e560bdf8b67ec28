// Voice effects: the pitch of a recorded WAV file moved by a factor, its length kept.

#include "methods/methods.h"
#include "infra/library.h"
#include "infra/params.h"
#include "infra/text.h"
#include "methods/voicefx.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dlfcn.h>

namespace qmcore::audio {

namespace {

// A voice message is at most a few minutes long; this leaves room for long files of any
// ordinary rate without letting a call eat the memory.
constexpr std::int64_t kMaxInputBytes = 64LL * 1024 * 1024;
// Inclusive bounds on the factor. pitchShift checks them before the input is read, and it also
// refuses a value that is not finite.
constexpr double kMinFactor = 0.25;
constexpr double kMaxFactor = 4.0;

// Sound in the form parseWav leaves it: channels within 1..8, a rate within 1000..384000, and
// samples holding a whole number of frames. So samples.size() always divides by channels.
struct Pcm
{
    int channels = 0;
    int sampleRate = 0;
    std::vector<std::int16_t> samples; // interleaved
};

// Little-endian reads as WAV stores them, with bounds checked by the caller. le32 joins two 16-bit
// halves, so the bytes 01 02 03 04 give 0x04030201.
std::uint32_t le16(const unsigned char *p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8);
}

std::uint32_t le32(const unsigned char *p)
{
    return le16(p) | (le16(p + 2) << 16);
}

// Appends the low two bytes of v, least significant first. put32 writes the low half and then the
// high half, which mirrors le32.
void put16(std::vector<unsigned char> &out, std::uint32_t v)
{
    out.push_back(static_cast<unsigned char>(v & 0xff));
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xff));
}

void put32(std::vector<unsigned char> &out, std::uint32_t v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// Input the method cannot take is reported as CodeBadParams; this never returns.
[[noreturn]] void refuse(const std::string &message)
{
    throw MethodError(CodeBadParams, message);
}

// Reads a whole regular file of at most kMaxInputBytes. O_NONBLOCK stops open from waiting on a
// FIFO before fstat refuses it. A read that ends early, at end of file or on an error other than
// EINTR, returns the bytes read so far.
std::vector<unsigned char> readWhole(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR)
            refuse("the input file does not exist");
        refuse(std::string("the input file cannot be opened: ") + std::strerror(err));
    }
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        refuse("the input is not a regular file");
    }
    if (info.st_size > kMaxInputBytes) {
        ::close(fd);
        throw MethodError(CodeTooLarge, "the input file is larger than 64 MiB");
    }
    std::vector<unsigned char> bytes(std::size_t(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    ::close(fd);
    // Trims the buffer to what was actually read, so a file that shrank after fstat comes back
    // shorter instead of padded with zeros.
    bytes.resize(done);
    return bytes;
}

// 16-bit PCM from a RIFF/WAVE file (plain PCM, or the extensible header with a PCM sub-format).
Pcm parseWav(const std::vector<unsigned char> &bytes)
{
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0
        || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        refuse("the input is not a WAV file");
    Pcm pcm;
    bool haveFormat = false;
    std::size_t at = 12;
    // Walks the chunks after the 12-byte RIFF header. Each chunk has a 4-byte id and a 4-byte
    // size, and its body is padded to an even length.
    while (at + 8 <= bytes.size()) {
        const unsigned char *head = bytes.data() + at;
        // The size is held in 64 bits, so adding it to an offset or comparing it with available
        // cannot wrap.
        const std::uint64_t size = le32(head + 4);
        const std::size_t body = at + 8;
        const std::size_t available = bytes.size() - body;
        if (std::memcmp(head, "fmt ", 4) == 0) {
            // The format body must hold the 16 bytes read below and must lie wholly inside the
            // file.
            if (size < 16 || size > available)
                refuse("the WAV file's format header is cut short");
            const unsigned char *f = bytes.data() + body;
            std::uint32_t format = le16(f);
            // An extensible header shorter than 40 bytes keeps 0xfffe as its format and is refused
            // below.
            if (format == 0xfffe && size >= 40)
                format = le16(f + 24); // the sub-format's first two bytes
            pcm.channels = int(le16(f + 2));
            pcm.sampleRate = int(le32(f + 4));
            const std::uint32_t bits = le16(f + 14);
            if (format != 1 || bits != 16)
                refuse("only 16-bit PCM WAV files can be shifted");
            if (pcm.channels < 1 || pcm.channels > 8)
                refuse("the WAV file has an unusable number of channels");
            if (pcm.sampleRate < 1000 || pcm.sampleRate > 384000)
                refuse("the WAV file has an unusable sample rate");
            haveFormat = true;
        } else if (std::memcmp(head, "data", 4) == 0) {
            // The data chunk is decoded only once the format has given the channel count, which
            // the frame size needs.
            if (!haveFormat)
                refuse("the WAV file has its data before its format");
            // A recorder that was cut off may leave the size unwritten; take what is there.
            const std::size_t n = std::size_t(std::min<std::uint64_t>(size, available));
            const std::size_t frameBytes = std::size_t(pcm.channels) * 2;
            // A trailing partial frame is dropped. With 2 channels and 1001 bytes, frameBytes is 4
            // and frames is 250, so 500 samples (1000 bytes) are read.
            const std::size_t frames = n / frameBytes;
            pcm.samples.resize(frames * std::size_t(pcm.channels));
            const unsigned char *d = bytes.data() + body;
            for (std::size_t i = 0; i < pcm.samples.size(); ++i)
                pcm.samples[i] = std::int16_t(le16(d + 2 * i));
            return pcm;
        }
        // Moves to the next chunk past its body and any pad byte. A size that runs past the file
        // leaves at beyond the end, which ends the loop.
        at = body + std::size_t(size) + (size & 1);
    }
    // Reached only when no data chunk was found, so the message depends on whether a format chunk
    // was seen.
    refuse(haveFormat ? "the WAV file has no sound data" : "the WAV file has no format header");
}

// The voice-effect module, opened at the first effect: beside the core library, or in the
// Frameworks folder beside the program's folder (for programs that hold the core's code).
QmVoiceFxPitchShift voiceEffects()
{
    // The entry is looked up once and cached, and the mutex makes concurrent first calls load it
    // only once. A failed lookup caches nothing, so a later call tries again. The module that
    // supplied the entry is never closed, which keeps the pointer valid.
    static std::mutex mutex;
    static QmVoiceFxPitchShift entry = nullptr;
    const std::lock_guard lock(mutex);
    if (entry)
        return entry;
    Dl_info info {};
    std::string folder = ".";
    // dladdr gives the file of the library holding this function, and its folder is searched. If
    // that fails, "." is used.
    if (::dladdr(reinterpret_cast<void *>(&voiceEffects), &info) != 0 && info.dli_fname) {
        const std::string self = info.dli_fname;
        const auto slash = self.find_last_of('/');
        if (slash != std::string::npos)
            folder = slash == 0 ? std::string("/") : self.substr(0, slash);
    }
    std::string failure;
    for (const std::string &path :
        {folder + "/" + kVoiceFxModule, folder + "/../Frameworks/" + kVoiceFxModule}) {
        std::string why;
        if (void *module = library::open(path, why)) {
            if (void *symbol = library::function(module, path, kVoiceFxEntry, why)) {
                entry = reinterpret_cast<QmVoiceFxPitchShift>(symbol);
                return entry;
            }
            ::dlclose(module);
        }
        // Each candidate's reason is joined with "; " so the thrown message explains both
        // failures.
        failure += (failure.empty() ? "" : "; ") + why;
    }
    throw MethodError(CodeInternal, "voice effects are unavailable: " + failure);
}

std::vector<std::int16_t> shift(const Pcm &in, double factor)
{
    const QmVoiceFxPitchShift pitchShift = voiceEffects();
    // channels is at least 1 after parseWav. The output has exactly as many frames as the input,
    // which is how the length is kept.
    const std::size_t frames = in.samples.size() / std::size_t(in.channels);
    std::vector<std::int16_t> out(frames * std::size_t(in.channels));
    if (pitchShift(in.samples.data(), frames, in.channels, in.sampleRate, factor, out.data()) != 0)
        throw MethodError(CodeInternal, "the voice effect failed");
    return out;
}

// Writes a 44-byte plain-PCM header and then the samples. For 2 channels at 48000 Hz, the byte
// rate is 192000 and the block align is 4. The RIFF size is 36 plus the data bytes.
std::vector<unsigned char> encodeWav(int channels, int sampleRate, const std::vector<std::int16_t> &s)
{
    const std::uint32_t dataBytes = std::uint32_t(s.size() * 2);
    std::vector<unsigned char> out;
    out.reserve(44 + dataBytes);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put32(out, 36 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(out, 16);
    put16(out, 1);
    put16(out, std::uint32_t(channels));
    put32(out, std::uint32_t(sampleRate));
    put32(out, std::uint32_t(sampleRate * channels * 2));
    put16(out, std::uint32_t(channels * 2));
    put16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(out, dataBytes);
    for (const std::int16_t v : s)
        put16(out, std::uint16_t(v));
    return out;
}

// Paths reaching here are absolute, so a slash exists. "/a.wav" gives "/", and "/a/b.wav" gives
// "/a".
std::string directoryOf(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Written beside the target, then linked into place: a file already at the target is never
// replaced, and a half-written file never appears under the target's name.
void writeNew(const std::string &path, const std::vector<unsigned char> &bytes)
{
    std::string temp = path + ".part-XXXXXX";
    // mkostemp fills in the six X's with a unique name and creates the file exclusively.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        throw MethodError(CodeBadParams,
            std::string("the output file cannot be written: ") + std::strerror(errno));
    std::size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += std::size_t(n);
    }
    // errno is taken before close, so that close does not replace the write's reason.
    const int writeErr = errno;
    if (::close(fd) != 0)
        ok = false;
    if (!ok) {
        ::unlink(temp.c_str());
        throw MethodError(CodeInternal,
            std::string("the output file cannot be written: ") + std::strerror(writeErr));
    }
    // link fails with EEXIST when the target already exists, so a file that appeared after the
    // check in pitchShift is kept.
    if (::link(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        if (err == EEXIST)
            refuse("\"output_path\" already exists");
        throw MethodError(CodeBadParams,
            std::string("the output file cannot be written: ") + std::strerror(err));
    }
    ::unlink(temp.c_str());
}

std::string absolutePath(const Fields &fields, const Params &params, const char *key)
{
    const std::string path = fields.nonEmptyText(key);
    // Requires a leading '/', at most 4096 bytes and no embedded NUL.
    if (path.front() != '/' || path.size() > 4096 || path.find('\0') != std::string::npos)
        params.fail("\"" + std::string(key) + "\" must be an absolute path");
    if (path.back() == '/')
        params.fail("\"" + std::string(key) + "\" must name a file");
    return path;
}

} // namespace

// Every parameter and the output folder are checked before the input is read. The input is then
// decoded, shifted, encoded and written. The reply's frames is samples divided by channels, so
// 96000 stereo samples give 48000.
Reply pitchShift(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string input = absolutePath(fields, call.params, "input_path");
    const Json &factorValue = fields.value("factor");
    if (!factorValue.is_number())
        call.params.fail("\"factor\" must be a number");
    const double factor = factorValue.get<double>();
    if (!std::isfinite(factor) || factor < kMinFactor || factor > kMaxFactor)
        call.params.fail("\"factor\" must be between 0.25 and 4");
    const std::string output = absolutePath(fields, call.params, "output_path");
    if (output == input)
        call.params.fail("\"output_path\" must differ from \"input_path\"");
    struct stat dir
    {
    };
    if (::stat(directoryOf(output).c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode))
        call.params.fail("the folder of \"output_path\" does not exist");
    // An early refusal only; writeNew still refuses a file that appears after this check.
    if (::access(output.c_str(), F_OK) == 0)
        call.params.fail("\"output_path\" already exists");

    const Pcm pcm = parseWav(readWhole(input));
    const std::vector<std::int16_t> shifted = shift(pcm, factor);
    writeNew(output, encodeWav(pcm.channels, pcm.sampleRate, shifted));
    Json data = Json::object();
    data["output_path"] = output;
    data["frames"] = shifted.size() / std::size_t(pcm.channels);
    data["sample_rate"] = pcm.sampleRate;
    return Reply::ok(std::move(data));
}

} // namespace qmcore::audio
