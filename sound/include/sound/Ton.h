// Ton: a stereo sound in memory, saved to and loaded from WAV, AIFF and AIFF-C files (and
// loaded from RIFX and Wave64 ones too); Ton::Schreiber writes a file piece by piece.
//
// A Ton holds two parallel arrays of double, one sample value per frame for the left
// channel (links) and one for the right (rechts). Its capacity (getSizeMax) is the number
// of frames the arrays hold; its current length (getSizeAkt) is the number of frames that
// speicher writes and that lade last read. All counts and indices are frames, not bytes
// and not samples.
//
//     Ton ton(44100);                        // one second at 44.1 kHz, silence
//     for (long i = 0; i < ton.getSizeAkt(); ++i)
//         ton.set(i, 0.5 * std::sin(i * 0.0628), 0.0);
//     if (!ton.speicher("tone.wav"))          // 16-bit stereo PCM
//         std::cerr << Ton::getFehler() << '\n';
//
//     Ton geladen;
//     if (!geladen.lade("tone.wav"))          // a failed load changes nothing
//         std::cerr << Ton::getFehler() << '\n';
//
// Frame rate
//   Every Ton has its own frame rate (getAbtastrate), 1 to 1,073,741,823 frames per second:
//   the most whose 16-bit stereo byte rate fits the header's 32-bit field. A constructor
//   takes the rate that Ton::kopf describes at that moment (44,100 at program start, the
//   rate of the last file loaded after a load); lade sets the file's rate; copies and moves
//   carry it; setAbtastrate changes it.
//
// Files written
//   speicher writes a canonical 44-byte RIFF/WAVE header at the buffer's own frame rate,
//   followed by 16-bit signed little-endian stereo frames (left word, then right word);
//   given a Kodierung, it writes 8, 24 or 32-bit integer PCM, 32 or 64-bit float, G.711
//   A-law or mu-law, or IMA or Microsoft ADPCM instead (the last three from the 16-bit word
//   of each value). Files that any of WAV's 32-bit size fields could not describe (past
//   4 GiB) are written as RF64. Given a Dateiformat, it writes AIFF or AIFF-C, and mono.
//   A save never destroys the file it replaces: the new file is
//   written beside it under a temporary name and renamed over it once complete, so a failed
//   save leaves the old file as it was (keeping its permission bits, and its owner where the
//   caller may). Devices and pipes are written as streams. Where the directory lets no file
//   be created but the file may be written, it is rewritten in place once its space is
//   secured. The README tells the details.
//
// Files read
//   lade reads RIFF/WAVE, RF64, BW64, Sony Wave64, big-endian RIFX, AIFF and AIFF-C files of
//   any number of channels holding integer PCM (1 to 32 significant bits in 1 to 4 bytes,
//   of either byte order), IEEE float (32 or 64-bit), G.711 A-law or mu-law, IMA ADPCM (WAV
//   blocks or QuickTime's packets) or Microsoft ADPCM, plain or as WAVE_FORMAT_EXTENSIBLE.
//   G.711 and ADPCM load as the 16-bit words they decode to. A mono file loads the same
//   value into both channels. More than two channels are mixed down to stereo (ITU-R
//   BS.775 Lo/Ro, by the channel mask or the standard order; the README has the table), or
//   ladeKanaele picks two. Samples are read by their container, whose size comes from the
//   block align (a 24-bit sample in a 32-bit container, a 12-bit one in 16 bits, are read
//   as the container's word: the low bits a writer pads with are zero).
//
// Sample convention (the same scale for every width)
//   A signed integer word t of b bits (for 8-bit WAV files: the byte minus 128) reads as
//   (t * 2^(16-b) + 0.5) / 32767.5, so there is no exact zero and both extremes reach 1.0:
//
//     width    smallest word  reads as        largest word  reads as
//     8-bit    0 (-128)       -1.0            255 (+127)     32512.5/32767.5 (0.99222)
//     16-bit   -32768         -1.0            32767          +1.0
//     24-bit   -8388608       -1.0            8388607        1.0 + 0.99609375/32767.5
//     32-bit   -2147483648    -1.0            2147483647     1.0 + 0.99998474/32767.5
//
//   A 24- or 32-bit file widened losslessly from 16 bits loads to the same values as the
//   16-bit file; the largest wide words read a hair above 1.0 and save as 32767. Float samples are
//   taken as they are, NaN and values beyond -1...+1 included.
//
//   Saving maps a value v to the offset word trunc(v * 32767.5 + 32767.5) in 0...65535 and
//   writes that word minus 32768: -1.0 writes -32768, +1.0 writes 32767, 0.0 writes -1.
//   Values above +1.0 (and +inf) write 32767, values below -1.0 (and -inf) write -32768,
//   NaN writes the word of 0.0. Loading a 16-bit file and saving it gives back every word.
//
// Damaged and unusual files
//   Accepted as they are: chunks lade does not use (LIST, fact, JUNK, ...) wherever they
//   stand; a pad byte after each odd-sized chunk, 0 or not where a whole chunk starts after
//   it; a "fmt " block longer than it needs; a
//   RIFF size field that disagrees with the file (it is not used to find chunks, but a
//   stream is read no further than it where it reaches the end of the data); a partial
//   frame at the end of the data (dropped).
//   Repaired: a data chunk that claims more bytes than the file holds (a truncated file, or
//   0xFFFFFFFF from a streaming writer) loads the whole frames present. A data size of 0 in
//   a file whose RIFF size ends at or before the data chunk's header (a recorder that never
//   finished its header) loads the frames up to the end of the file, as does an AIFF file
//   whose FORM and SSND sizes are 0 (a writer that cannot seek). A missing pad byte after
//   an odd-sized chunk is detected where a chunk id starts at the byte after the chunk and
//   no whole chunk after that byte (or that id is "data"). getReparatur names each repair.
//   Refused, changing nothing and naming the reason: a file that cannot be opened; not
//   WAV or AIFF; RF64 without its ds64 chunk; no "fmt " chunk before the "data" chunk;
//   no data chunk; a format block that is too short or inconsistent; a frame rate outside
//   1 to 1,073,741,823; containers wider than 4 bytes, codecs other than those above (the
//   message names what the file holds); more frames than fit in memory.
//   Failed: a read error part way, or a file that shrinks while it is read. Length,
//   capacity, rate and kopf stay; samples already read into existing storage may not.
//
// Failures
//   lade, speicher and the setters return false on failure; getFehler() then describes it
//   in one line that names the file (or the setter) and the cause. Ton never prints and
//   never throws from them, whatever fails inside. Constructing a Ton that does not fit
//   in memory throws std::bad_alloc.
//
// Threads
//   Calls on distinct objects may run in any number of threads at once. The failure text
//   is kept per thread, as errno is: getFehler() gives the calling thread's latest
//   failure. Ton's own reads and writes of kopf take one lock. Calls on one object from
//   several threads need the caller's own synchronisation, as standard containers do.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A shared build of Ton exports this class and nothing else.
#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(TON_BUILDING_SHARED)
#define TON_API __declspec(dllexport)
#elif defined(TON_USING_SHARED)
#define TON_API __declspec(dllimport)
#else
#define TON_API
#endif
#elif defined(__GNUC__)
#define TON_API __attribute__((visibility("default")))
#else
#define TON_API
#endif

namespace wav {
class ByteSource;
} // namespace wav

class TON_API Ton {
public:
    // The canonical 44-byte 16-bit stereo header: the one-second 44.1 kHz header at program
    // start; after a successful lade, at the loaded file's frame rate and length; after a
    // successful 16-bit speicher or speicherBytes, the header just written (for an RF64
    // save, the canonical header with both sizes saturated at 0xFFFFFFFF). Saves in other
    // encodings and failed calls leave it. Its frame rate is the one a new buffer takes.
    static char kopf[44];
    // Divisor that splits the header's size fields into bytes.
    static constexpr int teiler = 256;
    // Scale and offset of the sample mapping: half of 65535.
    static constexpr double gross = 32767.5;

    // How samples are stored in a file: integer PCM of 8 (unsigned), 16, 24 or 32 bits,
    // IEEE float of 32 or 64 bits, G.711 A-law or mu-law (8 bits), or IMA or Microsoft
    // ADPCM (4 bits).
    enum class Kodierung {
        Pcm8,
        Pcm16,
        Pcm24,
        Pcm32,
        Float32,
        Float64,
        ALaw,
        MuLaw,
        ImaAdpcm,
        MsAdpcm
    };

    // The container a save writes: RIFF/WAVE (RF64 past 4 GiB), AIFF or AIFF-C.
    enum class Behaelter { Wav, Aiff, AiffC };

    // How a file is written: its encoding, its container and its channels, 2 or 1 (mono
    // takes each frame's (links + rechts) / 2, which for a sound loaded from a mono file is
    // its own value). AIFF holds the integer widths (big-endian, 8 bits signed); AIFF-C
    // those (uncompressed, "NONE") and Float32, Float64 ("fl32", "fl64"), ALaw, MuLaw
    // ("alaw", "ulaw") and ImaAdpcm as QuickTime's packets of 64 frames ("ima4"). A
    // combination the container cannot hold (MsAdpcm in AIFF-C, Float32 in AIFF) is
    // refused by name.
    struct Dateiformat {
        Kodierung kodierung = Kodierung::Pcm16;
        Behaelter behaelter = Behaelter::Wav;
        int kanaele = 2;
    };

    // The value a mono save writes for a frame: the value itself where both sides hold it
    // (so that a sound loaded from a mono file saves its own values), else half of each
    // side's.
    static double monoWert(double links, double rechts) {
        return links == rechts ? links : 0.5 * links + 0.5 * rechts;
    }

    // The name of an encoding as its enumerator is spelled ("Pcm24"); empty for a value
    // outside Kodierung. The values count from 0, so that a program can list the names
    // until the first empty one.
    static const char* kodierungName(Kodierung kodierung);
    // The encoding of a name, in any case ("pcm24" too); false, leaving kodierung as it was,
    // for a name that is none.
    static bool kodierungAus(const std::string& name, Kodierung& kodierung);

    // An empty buffer: no storage, both sizes 0, at the frame rate kopf describes.
    Ton();
    // A buffer of n frames of silence (0.0) at the frame rate kopf describes; both sizes
    // are n. Throws std::bad_alloc when the storage cannot be had (a negative n included).
    explicit Ton(long n);

    Ton(const Ton& anderer);
    Ton& operator=(const Ton& anderer);
    // Moving hands the storage over and leaves the source empty.
    Ton(Ton&& anderer) noexcept;
    Ton& operator=(Ton&& anderer) noexcept;
    ~Ton();

    // Frame access. Indices are not checked: keep 0 <= i < getSizeMax().
    void set(long i, double l, double r) {
        links.get()[i] = l;
        rechts.get()[i] = r;
    }
    void setLinks(long i, double v) { links.get()[i] = v; }
    void setRechts(long i, double v) { rechts.get()[i] = v; }
    double getLinks(long i) const { return links.get()[i]; }
    double getRechts(long i) const { return rechts.get()[i]; }
    // The two sample arrays themselves, getSizeMax() values each (nullptr for an empty
    // buffer), for standard algorithms or a DSP library, e.g. the left peak:
    //   *std::max_element(t.datenLinks(), t.datenLinks() + t.getSizeAkt())
    // Valid until the next call that may reallocate the storage: a load (lade, ladeBytes,
    // ladeKanaele), speicherfreigeben, an assignment to the buffer, or its destruction.
    double* datenLinks() { return links.get(); }
    double* datenRechts() { return rechts.get(); }
    const double* datenLinks() const { return links.get(); }
    const double* datenRechts() const { return rechts.get(); }

    long getSizeMax() const { return sizeMax; }
    long getSizeAkt() const { return sizeAkt; }
    // Sets the current length, the frames speicher writes, within the capacity
    // (0 <= n <= getSizeMax()). Anything else is refused and changes nothing.
    bool setSizeAkt(long n);

    // Frames per second.
    long getAbtastrate() const { return abtastrate; }
    // Sets the frame rate, 1 to 1,073,741,823; anything else is refused and changes
    // nothing.
    bool setAbtastrate(long rate);
    // The encoding of the file last loaded into this buffer (Pcm16 for a new buffer), so
    // that speicher(name, getKodierung()) saves a sound as it came. A 24-bit sample in a
    // 32-bit container is Pcm32.
    Kodierung getKodierung() const { return kodierung; }
    // The number of channels of the file last loaded into this buffer (1, 2 or more); 2 for
    // a buffer made by a constructor. Copies carry it.
    int getKanaele() const { return kanaele; }
    // What the load of the file last loaded into this buffer repaired, in one line (for
    // instance "data chunk cut off: 24,989 of 44,100 frames present"; repairs found
    // together are joined by "; "); empty where it repaired nothing, and for a buffer made
    // by a constructor. Copies carry it.
    const std::string& getReparatur() const { return reparatur; }

    // Writes silence to every frame of the capacity; the current length stays.
    void clear();
    // Releases the storage; the buffer is empty afterwards (both sizes 0).
    void speicherfreigeben();

    static double meinabs(double x) { return x < 0 ? -x : x; }

    // Loads the named file (a UTF-8 name; relative names from the current directory). On
    // success the current length is the file's frame count, the capacity grows to fit it
    // but never shrinks (frames past the length keep their values), the buffer takes the
    // file's frame rate and encoding, and kopf describes the file. On failure the length,
    // capacity, rate and kopf stay; only a read error part way through a file that fits
    // the capacity may already have replaced some samples.
    bool lade(const std::string& dateiname);
    // Loads frames ab ... ab + anzahl - 1 of the named file, as lade does, reading only the
    // header and the bytes those frames take (a block codec's whole blocks around them; a
    // stream's bytes before them are read and dropped, and a stream is read no further than
    // the range, so its chunks after the data are kept only by a range that reaches the
    // end). The frames equal those of a full load. A range past the end loads the frames
    // there are (none, with success, where ab is at or past the end). A negative ab or
    // anzahl is refused and changes nothing. Where the range is not the whole file, the
    // kept chunks count from its first frame: cue points from ab to ab + n (n the frames
    // loaded; a point at the range's end stays) and loops that lie within the frames loaded
    // move back by ab, the others are dropped with their labels, and bext's time reference
    // moves on by ab (ab stops at the end of the file).
    bool lade(const std::string& dateiname, long ab, long anzahl);
    // Loads channel `links` of the named file into the left and channel `rechts` into the
    // right (counted from 0; the same index twice puts that channel in both), for a file of
    // any number of channels, mono and stereo included; otherwise as lade. An index the file
    // does not have is refused, naming the file's channel count, and changes nothing.
    bool ladeKanaele(const std::string& dateiname, int links, int rechts);
    bool ladeKanaele(const std::string& dateiname, int links, int rechts, long ab, long anzahl);

    // What a file holds, as lade would load it (after the same repairs; a truncated file's
    // frames are those present), read from its header alone.
    struct Info {
        std::int64_t frames = 0;
        long abtastrate = 0;
        int kanaele = 0;
        Kodierung kodierung = Kodierung::Pcm16;
        std::string container; // "WAV", "RF64", "BW64", "Wave64", "RIFX", "AIFF", "AIFF-C"
        std::string reparatur; // what lade would repair, as getReparatur says it
    };
    // Fills info for the named file; a file lade would refuse is refused with the same
    // message, and info is unchanged. A stream (a pipe, standard input) is read up to its
    // data chunk, and frames is what its header states; where it states no size, the
    // stream is read to its end, keeping none of it.
    static bool leseInfo(const std::string& dateiname, Info& info);
    // Loads a WAV file held in memory, as lade does.
    bool ladeBytes(const void* daten, std::size_t laenge);

    // Saves the current length's frames as 16-bit stereo PCM at the buffer's frame rate
    // (a UTF-8 name); on success kopf is the header written. More than 1,073,741,814
    // frames are written as RF64. The save does not wait for the data to reach the disk
    // (no fsync): after a power cut the file may be the old one, or empty, as the file
    // system decides; a program that needs more syncs the file itself.
    // The class leaves signal handling alone: a file-size limit (SIGXFSZ) and a pipe
    // whose reader has gone (SIGPIPE) end the program unless it ignores them; then the
    // save returns false with the reason. Saving to a FIFO waits for a reader. After a
    // crash during a save a temporary ".NAME.<16 hex digits>.tmp" may remain beside the
    // target, which is always the old or the new file.
    bool speicher(const std::string& dateiname) const;
    // Saves in the given encoding, stereo. Integer widths write the word whose reading
    // lies at or just below each value (so a value read from such a word saves back to
    // it), saturated at the extremes, NaN as 0.0; floats write the values as they are
    // (32 bits round to the nearest float, NaN payloads kept). kopf changes only for
    // Pcm16. A rate whose byte rate the header cannot hold for the encoding is refused
    // (Pcm24 above 715,827,882 frames a second, Pcm32 and Float32 above 536,870,911,
    // Float64 above 268,435,455), and so is one whose block align the header cannot hold
    // (ImaAdpcm and MsAdpcm above 1,411,199 in stereo, 2,822,399 in mono), as is a value
    // outside Kodierung ("unknown encoding"). A chunk of 4 GiB or more is refused.
    bool speicher(const std::string& dateiname, Kodierung kodierung) const;
    // Saves in the given encoding, container and channels (see Dateiformat); the chunks
    // are written in the forms the container carries (the README lists them). kopf
    // changes only for 16-bit stereo WAV. A combination the container cannot hold, a
    // channel count other than 1 or 2, or a sound an AIFF file cannot describe (past 4 GiB)
    // is refused, and nothing is created.
    bool speicher(const std::string& dateiname, const Dateiformat& format) const;
    // Saves as speicher does, replacing the contents of ziel.
    bool speicherBytes(std::vector<unsigned char>& ziel) const;
    bool speicherBytes(std::vector<unsigned char>& ziel, Kodierung kodierung) const;
    bool speicherBytes(std::vector<unsigned char>& ziel, const Dateiformat& format) const;

    // A chunk a file carries besides its samples: its four-character id and its bytes.
    // lade keeps, in order, every chunk but those that describe the samples (fmt , fact,
    // ds64, data), padding (JUNK, PAD , FLLR) and PEAK; speicher writes them back after the
    // data, each with its pad byte, so that the samples still begin at byte 44 of a 16-bit
    // file. Chunks that name frames (a cue point, a loop) are written as they are, whatever
    // the buffer's length now. Copies copy them, a load replaces them, a new buffer has none.
    struct Chunk {
        std::string id;
        std::vector<unsigned char> bytes;
        // The form the chunk is in. Wav: WAV's, as a buffer keeps every chunk of a WAV file
        // and of a caller, and an AIFF file's texts, markers and loop; a WAV save writes these
        // as they are, an AIFF save in AIFF's forms where there are any (the README lists
        // them). Aiff (AiffC alike): an AIFF file's own chunk, kept as it was; an AIFF save
        // writes it as it is, a WAV save where WAV has a form for it (ID3  as id3 ; COMT,
        // APPL, MIDI, ... are left out). A chunk a caller makes is WAV's unless it says
        // otherwise, so one with an id of AIFF's goes into WAV saves too; the chunks
        // getChunks gives keep their forms when set again.
        Behaelter form = Behaelter::Wav;
    };
    const std::vector<Chunk>& getChunks() const { return chunks; }
    // Replaces the chunks; refuses (changing nothing) an id that is not four printable
    // ASCII characters or that names one of the chunks lade does not keep, and a form
    // outside Behaelter.
    bool setChunks(std::vector<Chunk> neu);
    // The text of a LIST/INFO entry ("INAM" title, "IART" artist, "ICMT" comment, "ICRD"
    // date, ...), UTF-8 (a file's text that is not UTF-8 is read as Windows-1252); empty
    // where there is none. Where a file holds the key more than once (in two LIST/INFO
    // chunks, say), the last one.
    std::string getInfo(const std::string& key) const;
    // Sets it, where the key first stands, and removes it from everywhere else; an empty
    // text removes it from every LIST/INFO chunk. A LIST/INFO chunk is made where there is
    // none, and removed when its last entry goes. Refuses a text that is not UTF-8 or that
    // holds a zero byte (the entry ends at one), naming why.
    bool setInfo(const std::string& key, const std::string& text);

    // Broadcast WAV's description (bext), where the file has one. Texts are UTF-8 (a file's
    // that are not are read as Windows-1252).
    struct Bext {
        std::string beschreibung;    // at most 256 bytes
        std::string urheber;         // originator, at most 32 bytes
        std::string urheberReferenz; // at most 32 bytes
        std::string datum;           // "yyyy-mm-dd", at most 10 bytes
        std::string zeit;            // "hh:mm:ss", at most 8 bytes
        std::uint64_t zeitbezug = 0; // time reference: frames since midnight
        std::uint16_t version = 0;
        // The bytes between the version and the coding history as the chunk holds them: the
        // UMID (64), the loudness values (10) and the reserved bytes (180).
        std::array<unsigned char, 254> umidUndLautheit{};
        std::string kodierungsgeschichte; // coding history, lines ending in "\r\n"
    };
    // The first bext chunk's description; false (bext unchanged) where there is none.
    bool getBext(Bext& bext) const;
    // Writes the description into the first bext chunk (made in front of the other chunks
    // where there is none), so that what getBext gave, set again, is the chunk it came
    // from. Refuses a text longer than its field, one that is not UTF-8 or holds a zero byte,
    // naming which.
    bool setBext(const Bext& bext);

    // Cue points (cue ) with their labels (LIST/adtl labl), and sampler loops (smpl). Each
    // position is a frame of the file, or of the range a range load took (see lade).
    struct Marke {
        std::uint32_t id = 0;
        std::uint64_t frame = 0;
        std::string text; // the label, UTF-8 (see getInfo); empty where there is none
    };
    std::vector<Marke> getMarken() const;
    // Replaces every cue point and label with these (none removes them): the cue chunk is
    // made anew where the first one stood, the labels where the first ones stood; what
    // else a LIST/adtl chunk holds (notes, texts) stays. Refuses, changing nothing, an id
    // given twice, a frame past 4,294,967,295 (the cue chunk's 32 bits), and a label
    // that is not UTF-8 or that holds a zero byte.
    bool setMarken(const std::vector<Marke>& marken);
    struct Schleife {
        std::uint64_t anfang = 0;
        std::uint64_t ende = 0; // the last frame of the loop
    };
    std::vector<Schleife> getSchleifen() const;
    // Replaces the loops. A smpl chunk there keeps its own fields (the sampler, the note,
    // each remaining loop's cue id, type, fraction and play count, the sampler's data);
    // otherwise one is made for the buffer's frame rate (none for no loops). Refuses,
    // changing nothing, a loop that ends before it starts or lies past frame 4,294,967,295.
    bool setSchleifen(const std::vector<Schleife>& schleifen);

    // One line on the calling thread's most recent failure (empty before the first).
    static const std::string& getFehler();

    // The most threads one lade or speicher of a large sound uses; short sounds use the
    // caller's alone (loads under about 6 seconds of 44.1 kHz a thread, saves under about
    // 24 seconds, 16-bit saves under about 3 minutes). 0 restores the default, the
    // processors the process may use but at most 8; 1 turns threads off. The results are
    // the same whatever the setting.
    static void setThreadsMax(unsigned n);
    static unsigned getThreadsMax();

    // Writes a file piece by piece (below), and reads one piece by piece.
    class Schreiber;
    class Leser;

private:
    // What a load takes of a file: channels links and rechts where they are chosen, else
    // its own channels (mixed down where there are more than two); the frames from ab on,
    // all of them where anzahl is -1.
    struct Auswahl {
        int links = -1;
        int rechts = -1;
        long ab = 0;
        long anzahl = -1;
        bool gewaehlt = false;
    };
    void ladeAus(wav::ByteSource& quelle, const Auswahl& auswahl);

    // Gives an array back to the storage it came from.
    struct Freigabe {
        Freigabe() noexcept : frames(0) {}
        explicit Freigabe(std::size_t n) noexcept : frames(n) {}
        void operator()(double* p) const noexcept;
        std::size_t frames;
    };
    using Samples = std::unique_ptr<double[], Freigabe>;
    static Samples silence(long n);
    static Samples uninitialised(long n);

    Samples links;
    Samples rechts;
    long sizeMax = 0;
    long sizeAkt = 0;
    long abtastrate;
    Kodierung kodierung = Kodierung::Pcm16;
    int kanaele = 2;
    std::string reparatur;
    std::vector<Chunk> chunks;
};

// Writes a file piece by piece: a recording as it arrives, a sound longer than memory.
//
//     Ton::Schreiber schreiber;
//     if (!schreiber.oeffne("take.wav", 48000, {Ton::Kodierung::Pcm24}))
//         std::cerr << Ton::getFehler() << '\n';
//     while (aufnahme(links, rechts, n))              // as the frames arrive
//         if (!schreiber.schreibe(links, rechts, n))
//             break;
//     if (!schreiber.schliesse())                      // the file is in place only now
//         std::cerr << Ton::getFehler() << '\n';
//
// A named file is built as speicher builds it: beside the old file under a temporary name,
// which replaces it at schliesse (owner and mode kept, the same link rules). A writer
// destroyed or told abbrechen before schliesse removes it and leaves the old file as it was,
// so a program that fails half way never replaces a good file with a partial one; after a
// crash, the temporary file is a valid file with an unfinished header, which lade loads
// with the frames it holds. Devices, pipes and standard output ("/dev/stdout") are written
// as they go. The bytes are those speicher writes for the same frames, however the appends
// are cut, where the length is given to oeffne; without it a WAV file has room for a ds64
// chunk (a JUNK chunk in its place) and becomes RF64 at schliesse where it has passed
// 4 GiB, and a stream states the sizes streaming writers use (0xFFFFFFFF: to the end).
// A block codec keeps a block's frames until the block is complete; only the last is
// padded.
//
// Every call returns false on failure, with getFehler() set. A call that is refused (not
// open, a negative count, a null array, frames the file cannot describe) writes nothing
// and leaves the writer as it was; a write that fails (a full disk, a write error) drops
// the file and closes the writer. A directory that lets no file be made beside the target
// is refused (a writer never rewrites a file in place). Movable, not copyable; one writer
// is used by one thread at a time.
class TON_API Ton::Schreiber {
public:
    Schreiber();
    // Drops a file that is still open (as abbrechen).
    ~Schreiber();
    Schreiber(Schreiber&& anderer) noexcept;
    // Drops the file this writer has open, then takes the other's.
    Schreiber& operator=(Schreiber&& anderer) noexcept;
    Schreiber(const Schreiber&) = delete;
    Schreiber& operator=(const Schreiber&) = delete;

    // Opens the named file (UTF-8) for frames at that rate, in that format. frames: the
    // length the caller will write, where it knows it (-1 where not), so that the header
    // states it from the start. Refused on an open writer, and for anything speicher would
    // refuse; nothing is created then.
    bool oeffne(const std::string& dateiname, long abtastrate, const Dateiformat& format = {},
                long frames = -1);
    // Appends frames ab ... ab + anzahl - 1 of the sound's current length.
    bool schreibe(const Ton& ton, long ab, long anzahl);
    // Appends anzahl frames from the two arrays (a mono file takes (links + rechts) / 2).
    bool schreibe(const double* links, const double* rechts, long anzahl);
    // The chunks written after the frames, as Ton::setChunks takes them. On a stream the
    // header goes out with the first frames, and the chunks are set before.
    bool setChunks(std::vector<Chunk> chunks);
    // Finishes the file (the last block, the chunks, the header's sizes) and puts it in place.
    // The writer is closed afterwards, whether it succeeds or not.
    bool schliesse();
    // Drops the file, leaving whatever had the name as it was; nothing where none is open.
    void abbrechen();
    // The frames written to the open file so far, or to the file last closed.
    std::int64_t geschrieben() const;
    bool offen() const;

private:
    struct Zustand;
    std::unique_ptr<Zustand> zustand;
    std::int64_t frames = 0;
};

// Reads a file piece by piece: a file longer than memory, or a stream of any length.
//
//     Ton::Leser leser;
//     Ton stueck;
//     if (!leser.oeffne("long.wav"))
//         std::cerr << Ton::getFehler() << '\n';
//     while (leser.lies(stueck, 48000) && stueck.getSizeAkt() > 0)
//         verarbeite(stueck);                     // the next second, as lade loads it
//
// It opens what lade opens (files, pipes, FIFOs, standard input as "/dev/stdin") and
// reads each piece's bytes only; the frames equal those of a full load, however the reads
// are cut. A stream is read forward, a little ahead of the reads, and keeps only what it has
// not yet handed out, so its memory stays bounded whatever its length. Every call returns
// false on failure, with getFehler() set. Movable, not copyable; one reader is used by one
// thread at a time.
class TON_API Ton::Leser {
public:
    Leser();
    ~Leser();
    Leser(Leser&& anderer) noexcept;
    Leser& operator=(Leser&& anderer) noexcept;
    Leser(const Leser&) = delete;
    Leser& operator=(const Leser&) = delete;

    // Opens the named file (UTF-8) and reads its header; refused as lade refuses, and on an
    // open reader.
    bool oeffne(const std::string& dateiname);
    // What the file holds, as leseInfo gives it: for a stream whose header states no length,
    // frames is -1 until its end is read (then the frames it held).
    const Info& info() const;
    // Reads the next frames, at most anzahl, into ziel as lade would load them: its length is
    // the frames read (0 at the end), its capacity grows to fit them, it takes the file's
    // rate, encoding and channel count; its chunks and kopf stay. A negative anzahl is
    // refused; a read that fails (a read error, a damaged stream) closes the reader, and
    // leaves ziel's length, capacity, rate and kopf as they were; its samples may be partly
    // overwritten (frames that fit its capacity are read in place).
    bool lies(Ton& ziel, long anzahl);
    // The frame the next lies starts at.
    std::int64_t position() const;
    // Makes the next lies start at that frame (at or past the end: the end); refused for a
    // stream, which is read forward only.
    bool springe(std::int64_t frame);
    // The chunks the file carries besides its samples, as lade keeps them; for a stream,
    // those before its data until its end is read, and then those after it too.
    const std::vector<Chunk>& getChunks() const;
    // Whether springe can go anywhere (a regular file or bytes in memory).
    bool springbar() const;
    // Closes the file; nothing where none is open.
    void schliesse();
    bool offen() const;

private:
    struct Zustand;
    std::unique_ptr<Zustand> zustand;
};
