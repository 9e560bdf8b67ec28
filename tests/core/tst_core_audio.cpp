// The voice effects' pitch shift: a generated tone moves by the factor and keeps its length;
// bad requests are refused with a clear message and write nothing.

#include <cmath>
#include <cstdint>
#include <fstream>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "TestRegistry.h"
#include "CoreLibrary.h"
#include "JsonCompare.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A decoded or generated sound; samples are interleaved, one value per channel for each frame, and
// bits only steers how encode writes them, so an 8-bit Wav still holds 16-bit values in memory.
struct Wav
{
    int channels = 1;
    int rate = 8000;
    int bits = 16;
    std::vector<std::int16_t> samples;
};

// Writes the low 16 bits little-endian, low byte first: 0x1234 becomes the bytes 0x34, 0x12.
void put16(std::string &out, unsigned v)
{
    out.push_back(char(v & 0xff));
    out.push_back(char((v >> 8) & 0xff));
}

// Low half first, so the whole 32-bit value ends up little-endian.
void put32(std::string &out, unsigned v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// Builds the 44-byte PCM header followed by the data chunk.
std::string encode(const Wav &wav)
{
    const unsigned bytesPerSample = unsigned(wav.bits / 8);
    const unsigned dataBytes = unsigned(wav.samples.size()) * bytesPerSample;
    std::string out = "RIFF";
    // The RIFF size counts everything after its own 8 bytes: the 36 bytes of header left plus the
    // data, so 8000 16-bit samples give 16000 + 36 = 16036.
    put32(out, 36 + dataBytes);
    out += "WAVEfmt ";
    // A fmt chunk of 16 bytes with format tag 1, plain PCM, which decode insists on.
    put32(out, 16);
    put16(out, 1);
    put16(out, unsigned(wav.channels));
    put32(out, unsigned(wav.rate));
    // The byte rate is rate × channels × bytes per sample: 44100 × 2 × 2 = 176400 for the stereo
    // row.
    put32(out, unsigned(wav.rate * wav.channels) * bytesPerSample);
    put16(out, unsigned(wav.channels) * bytesPerSample);
    put16(out, unsigned(wav.bits));
    out += "data";
    put32(out, dataBytes);
    for (const std::int16_t s : wav.samples) {
        // 8-bit WAV samples are unsigned, so the high byte is kept and moved up by 128: 12000 >> 8
        // = 46, written as 174.
        if (wav.bits == 8)
            out.push_back(char((s >> 8) + 128));
        else
            put16(out, std::uint16_t(s));
    }
    return out;
}

// A sine of amplitude 12000 at hz, the same value in every channel; the frame count is truncated,
// so 2.0 s at 44100 Hz gives 88200 frames, 176400 samples in stereo.
Wav tone(double hz, double seconds, int rate = 8000, int channels = 1)
{
    Wav wav;
    wav.rate = rate;
    wav.channels = channels;
    const int frames = int(seconds * rate);
    for (int i = 0; i < frames; ++i) {
        // lrint rounds to the nearest integer rather than truncating toward zero.
        const auto v = std::int16_t(std::lrint(12000.0 * std::sin(2 * kPi * hz * i / rate)));
        for (int c = 0; c < channels; ++c)
            wav.samples.push_back(v);
    }
    return wav;
}

// Reads back a 16-bit PCM WAV file written by the core; false when it is not one.
bool decode(const std::string &path, Wav &wav)
{
    std::ifstream in(path, std::ios::binary);
    // An unopenable path reads as zero bytes and fails the size check below.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 44 bytes is the smallest header encode writes; both the RIFF and WAVE tags must match.
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return false;
    // The cast through unsigned char keeps bytes of 0x80 and above from sign-extending into the
    // shifted values.
    const auto u8 = [&](std::size_t i) { return unsigned(static_cast<unsigned char>(bytes[i])); };
    const auto le16 = [&](std::size_t i) { return u8(i) | (u8(i + 1) << 8); };
    const auto le32 = [&](std::size_t i) { return le16(i) | (le16(i + 2) << 16); };
    // Chunks start after the 12-byte RIFF header, and their order is not assumed.
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const unsigned size = le32(at + 4);
        if (bytes.compare(at, 4, "fmt ") == 0) {
            // Only format tag 1, PCM, is read; any other fmt chunk fails the decode.
            if (le16(at + 8) != 1)
                return false;
            wav.channels = int(le16(at + 10));
            wav.rate = int(le32(at + 12));
            // The bit depth sits 14 bytes into the fmt body, 22 from the chunk start.
            wav.bits = int(le16(at + 22));
        } else if (bytes.compare(at, 4, "data") == 0) {
            // A size longer than the bytes left is clamped to them, then halved into 16-bit
            // samples.
            const std::size_t n = std::min<std::size_t>(size, bytes.size() - at - 8) / 2;
            wav.samples.resize(n);
            for (std::size_t i = 0; i < n; ++i)
                wav.samples[i] = std::int16_t(le16(at + 8 + 2 * i));
            // The answer rests on the bits taken from a fmt chunk met before this one.
            return wav.bits == 16;
        }
        // Chunks are padded to even lengths, so a 5-byte chunk moves the walk on by 8 + 5 + 1 =
        // 14.
        at += 8 + size + (size & 1);
    }
    return false;
}

// The strongest frequency of the first channel, searched in 1 Hz steps over the middle of the
// sound (the edges carry the shifter's start and its flushed tail). A frequency's power is the
// squared magnitude of its Fourier sum, by Goertzel's recurrence (no sine or cosine per sample).
double dominantFrequency(const Wav &wav, double lowHz, double highHz)
{
    // Only the middle half of the frames is searched: for 16000 frames, frames 4000 to 11999.
    const std::size_t frames = wav.samples.size() / std::size_t(wav.channels);
    const std::size_t from = frames / 4;
    const std::size_t to = frames - frames / 4;
    double bestHz = 0;
    double bestPower = -1;
    for (double hz = lowHz; hz <= highHz; hz += 1.0) {
        // Goertzel's coefficient 2cos(2πf/rate); each step then needs one multiply and two adds.
        const double coeff = 2 * std::cos(2 * kPi * hz / wav.rate);
        double s1 = 0;
        double s2 = 0;
        for (std::size_t i = from; i < to; ++i) {
            // Only the first channel's sample of each frame is read.
            const double s0 = wav.samples[i * std::size_t(wav.channels)] + coeff * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        // The squared magnitude from the last two states, s1² + s2² − coeff·s1·s2.
        const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
        // The strict comparison keeps the lower frequency when two powers tie.
        if (power > bestPower) {
            bestPower = power;
            bestHz = hz;
        }
    }
    return bestHz;
}

// Root mean square over every sample of every channel; 0 for an empty sound instead of dividing by
// zero.
double rms(const Wav &wav)
{
    double sum = 0;
    for (const std::int16_t s : wav.samples)
        sum += double(s) * s;
    return wav.samples.empty() ? 0 : std::sqrt(sum / double(wav.samples.size()));
}

} // namespace

// Drives the core's pitch-shift method through its synchronous and asynchronous calls, writing
// generated tones into a temporary folder and reading the outputs back as WAV files.
class CoreAudioTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void toneMovesByTheFactorAndKeepsItsLength_data();
    void toneMovesByTheFactorAndKeepsItsLength();
    void badRequestsAreRefusedAndWriteNothing_data();
    void badRequestsAreRefusedAndWriteNothing();
    void anExistingOutputIsNeverReplaced();
    void asynchronousCallAnswersThroughTheEventSocket();

private:
    // The core library is one object for the whole process, shared by every test.
    CoreLibrary &core() { return CoreLibrary::get(); }
    std::string dir() const { return _work.path().toStdString(); }
    std::string writeFile(const std::string &name, const std::string &bytes) const;
    static std::string request(const std::string &input, double factor, const std::string &output);

    // Handed to the core as XDG_RUNTIME_DIR.
    QTemporaryDir _runtimeDir;
    // Passed to initPublic as the support directory.
    QTemporaryDir _supportDir;
    // Holds every input and output file the tests write.
    QTemporaryDir _work;
    // The answer from initPublic, kept for connecting the event client later.
    Json _socketInfo;
};

// The library must load before anything else, and the environment variable is set before
// initPublic so the core sees it.
void CoreAudioTest::initTestCase()
{
    const std::string error = CoreLibrary::load();
    QVERIFY2(error.empty(), error.c_str());
    QVERIFY(_runtimeDir.isValid() && _supportDir.isValid() && _work.isValid());
    qputenv("XDG_RUNTIME_DIR", _runtimeDir.path().toUtf8());
    _socketInfo = Json::parse(core().initPublic(_supportDir.path().toStdString()).value());
    QVERIFY2(!_socketInfo.contains("error"), _socketInfo.dump().c_str());
}

// Overwrites any earlier file of that name and returns its full path.
std::string CoreAudioTest::writeFile(const std::string &name, const std::string &bytes) const
{
    const std::string path = dir() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// The three parameters the pitch shift reads, as a JSON text.
std::string CoreAudioTest::request(
    const std::string &input, double factor, const std::string &output)
{
    Json params = Json::object();
    params["input_path"] = input;
    params["factor"] = factor;
    params["output_path"] = output;
    return params.dump();
}

void CoreAudioTest::toneMovesByTheFactorAndKeepsItsLength_data()
{
    QTest::addColumn<double>("factor");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    // The recorder's format, one row per voice effect; and a stereo file of another rate.
    QTest::newRow("original") << 1.0 << 8000 << 1;
    // Each factor f should move the 440 Hz tone to 440·f: 1.3 gives 572 Hz.
    QTest::newRow("nova") << 1.3 << 8000 << 1;
    QTest::newRow("pixie") << 1.6 << 8000 << 1;
    QTest::newRow("echo") << 0.82 << 8000 << 1;
    QTest::newRow("titan") << 0.65 << 8000 << 1;
    QTest::newRow("nova, stereo at 44.1 kHz") << 1.3 << 44100 << 2;
}

void CoreAudioTest::toneMovesByTheFactorAndKeepsItsLength()
{
    QFETCH(double, factor);
    QFETCH(int, rate);
    QFETCH(int, channels);
    const double inputHz = 440;
    const Wav input = tone(inputHz, 2.0, rate, channels);
    // The rate and factor in the name keep rows from sharing files; std::to_string(1.3) gives
    // "1.300000".
    const std::string in = writeFile("in-" + std::to_string(rate) + "-" + std::to_string(factor) + ".wav",
        encode(input));
    const std::string out = dir() + "/out-" + std::to_string(rate) + "-" + std::to_string(factor) + ".wav";

    const Json answer = core().call(M::Media::pitchShift.name, request(in, factor, out));
    JSON_COMPARE(answer["code"], 0);
    JSON_COMPARE(answer["data"]["output_path"], out);

    Wav shifted;
    QVERIFY2(decode(out, shifted), "the output is not a 16-bit PCM WAV file");
    QCOMPARE(shifted.rate, rate);
    QCOMPARE(shifted.channels, channels);
    const double inSeconds = double(input.samples.size()) / channels / rate;
    const double outSeconds = double(shifted.samples.size()) / channels / rate;
    // A 2% tolerance: for 2.0 s the output may be off by 0.04 s.
    QVERIFY2(std::abs(outSeconds - inSeconds) <= 0.02 * inSeconds,
        qPrintable(QStringLiteral("length %1 s against %2 s").arg(outSeconds).arg(inSeconds)));
    // Not silence: the shifted tone keeps most of its loudness.
    QVERIFY2(rms(shifted) > 0.3 * rms(input), "the output has lost its sound");

    const double expected = inputHz * factor;
    // The search stops at 2000 Hz, or 50 Hz below half the rate when that is lower.
    const double found = dominantFrequency(shifted, 100, std::min(2000.0, rate / 2.0 - 50));
    // Within 3%: for factor 0.65 the expected 286 Hz allows about ±8.6 Hz.
    QVERIFY2(std::abs(found - expected) <= 0.03 * expected,
        qPrintable(QStringLiteral("dominant %1 Hz, expected %2 Hz").arg(found).arg(expected)));
    // The recording itself is left as it was.
    QFile original(QString::fromStdString(in));
    QVERIFY(original.open(QIODevice::ReadOnly));
    // Compared against a fresh encoding, since encode gives the same bytes for the same tone.
    QCOMPARE(original.readAll().toStdString(), encode(input));
}

void CoreAudioTest::badRequestsAreRefusedAndWriteNothing_data()
{
    QTest::addColumn<QString>("params");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("messagePart");

    // The files are made while the rows are built, so they exist before any row runs.
    const std::string good = writeFile("good.wav", encode(tone(440, 0.5)));
    const std::string text = writeFile("notes.wav", "these are notes, not sound");
    Wav eight = tone(440, 0.5);
    eight.bits = 8;
    const std::string eightBit = writeFile("eight.wav", encode(eight));
    const std::string out = dir() + "/refused.wav";
    const auto row = [](const char *name, const std::string &params, int code, const char *part) {
        QTest::newRow(name) << QString::fromStdString(params) << code << QString::fromUtf8(part);
    };
    // An empty part always matches, so only the non-empty message is checked here.
    row("not an object", "[1,2]", 400, "");
    row("no input_path", Json {{"factor", 1.3}, {"output_path", out}}.dump(), 400, "input_path");
    row("no factor", Json {{"input_path", good}, {"output_path", out}}.dump(), 400, "factor");
    row("no output_path", Json {{"input_path", good}, {"factor", 1.3}}.dump(), 400, "output_path");
    row("factor as text", Json {{"input_path", good}, {"factor", "1.3"}, {"output_path", out}}.dump(),
        400, "factor");
    row("factor zero", request(good, 0, out), 400, "factor");
    row("factor negative", request(good, -1.3, out), 400, "factor");
    // 40 stands for a factor above what the core accepts.
    row("factor too large", request(good, 40, out), 400, "factor");
    row("relative input", request("good.wav", 1.3, out), 400, "input_path");
    row("relative output", request(good, 1.3, "refused.wav"), 400, "output_path");
    row("output is the input", request(good, 1.3, good), 400, "differ");
    row("output folder missing", request(good, 1.3, dir() + "/nowhere/refused.wav"), 400, "folder");
    row("input missing", request(dir() + "/missing.wav", 1.3, out), 400, "does not exist");
    row("input is a folder", request(dir(), 1.3, out), 400, "regular file");
    row("input is not a WAV file", request(text, 1.3, out), 400, "not a WAV file");
    // A file whose header says 8 bits must be refused for its depth.
    row("input is 8-bit", request(eightBit, 1.3, out), 400, "16-bit");
}

void CoreAudioTest::badRequestsAreRefusedAndWriteNothing()
{
    QFETCH(QString, params);
    QFETCH(int, code);
    QFETCH(QString, messagePart);
    // Params go as raw text, so rows with bad JSON types reach the core unchanged.
    const Json answer = core().call(M::Media::pitchShift.name, params.toStdString());
    JSON_COMPARE(answer["code"], code);
    const QString message = QString::fromStdString(answer.value("message", ""));
    QVERIFY2(!message.isEmpty(), "a refusal says why");
    QVERIFY2(message.contains(messagePart), qPrintable(message));
    // Each row aims at refused.wav, the same path as out in the data function.
    QVERIFY2(!QFile::exists(_work.filePath("refused.wav")), "a refused call wrote a file");
    // Nothing half-written is left beside the target either.
    QCOMPARE(QDir(_work.path()).entryList({QStringLiteral("*.part-*")}, QDir::Files), QStringList());
}

void CoreAudioTest::anExistingOutputIsNeverReplaced()
{
    const std::string in = writeFile("keep-in.wav", encode(tone(440, 0.5)));
    // The output path already holds a file, which must survive the call.
    const std::string out = writeFile("keep-out.wav", "an earlier file");
    const Json answer = core().call(M::Media::pitchShift.name, request(in, 1.6, out));
    JSON_COMPARE(answer["code"], 400);
    QFile kept(QString::fromStdString(out));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("an earlier file"));
}

void CoreAudioTest::asynchronousCallAnswersThroughTheEventSocket()
{
    EventClient events;
    // Connects to the event socket that initPublic reported in _socketInfo.
    QVERIFY(connectClient(events, _socketInfo));
    const std::string in = writeFile("async-in.wav", encode(tone(440, 1.0)));
    const std::string out = dir() + "/async-out.wav";
    // An empty id would mean the call was not queued.
    const std::string requestId = core().callAsync(M::Media::pitchShift.name, request(in, 0.65, out));
    QVERIFY(!requestId.empty());
    // Waits up to 10000 ms for the answer matching this id.
    const std::optional<Json> response = events.waitForResponse(requestId, 10000);
    QVERIFY2(response.has_value(), "no apiResponse for the pitch shift");
    JSON_COMPARE((*response)["result"]["code"], 0);
    Wav shifted;
    QVERIFY(decode(out, shifted));
    const double found = dominantFrequency(shifted, 100, 1000);
    // 286 Hz is 440 × 0.65, within the same 3% tolerance.
    QVERIFY2(std::abs(found - 286) <= 0.03 * 286, qPrintable(QString::number(found)));
}

QUILLMERE_TEST(CoreAudioTest)

#include "tst_core_audio.moc"
