/*
 * Adds chapter tracks, subtitle tracks or a chapter list to an MP4 held in memory, and can build
 * an audio movie that carries no media bytes. The adding calls share one path: writerOpen cuts the
 * moov box out of the file, the moov payload is extended, and the new moov goes at the very end.
 * For tracks, a new mdat holding the samples is placed between the old data and the moov, so
 * sample offsets are known before the moov is built. Boxes are assembled from the inside out as
 * byte vectors, because each header needs the finished payload size. Input is never modified; each
 * call returns a new buffer.
 */
#include "ContentHost/AVChapterWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using WriterBytes = std::vector<uint8_t>;

// MP4 integers are big-endian, so the writerPut helpers append the high byte first whatever the
// host's byte order.
void writerPut32(WriterBytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
void writerPut16(WriterBytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
void writerPut64(WriterBytes& b, uint64_t v) {
    writerPut32(b, static_cast<uint32_t>(v >> 32));
    writerPut32(b, static_cast<uint32_t>(v));
}
uint32_t writerGet32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]; }
// Overwrites four bytes in place rather than appending, so a field can be patched without changing
// box sizes or positions.
void writerSet32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// The size field counts its own eight header bytes and is 32 bits wide, so the payload has to stay
// below 4 GiB. The type must point to at least four characters; a fifth is ignored.
WriterBytes writerBox(const char* type, const WriterBytes& payload) {
    WriterBytes b;
    b.reserve(payload.size() + 8);  // in one allocation (and GCC 12 at -O3 no longer misreads the inserts as overflows)
    writerPut32(b, static_cast<uint32_t>(payload.size() + 8));
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// The version is the top byte of versionFlags and the flags are the lower 24 bits, so plain values
// such as 1 or 3 mean version 0 with those flags.
WriterBytes writerFullBox(const char* type, uint32_t versionFlags, const WriterBytes& payload) {
    WriterBytes p;
    writerPut32(p, versionFlags);
    p.insert(p.end(), payload.begin(), payload.end());
    return writerBox(type, p);
}

// Builds a fresh vector, so callers may assign the result back to one of the parts.
WriterBytes writerConcat(std::initializer_list<WriterBytes> parts) {
    WriterBytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct WriterTopBox {
    uint32_t type;
    size_t start;   // of the box
    size_t size;
};

// Lists the boxes lying directly between start and end, without descending into them. Offsets
// count from the beginning of b, not from start. On a truncated or impossible size it stops and
// returns the boxes found so far.
std::vector<WriterTopBox> writerChildren(const WriterBytes& b, size_t start, size_t end) {
    std::vector<WriterTopBox> out;
    size_t at = start;
    while (at + 8 <= end) {
        uint64_t size = writerGet32(b.data() + at);
        // A size of 1 means the real size is a 64-bit number after the type, which needs a 16-byte
        // header to be present.
        if (size == 1) {
            if (at + 16 > end) break;
            size = (uint64_t{writerGet32(b.data() + at + 8)} << 32) | writerGet32(b.data() + at + 12);
        } else if (size == 0) {
            // A size of 0 means the box runs to the end of its container.
            size = end - at;
        }
        // The lower bound guarantees that the loop moves forward; the upper one keeps each
        // returned box inside the range, so callers can slice it without checking again.
        if (size < 8 || size > end - at) break;
        out.push_back({writerGet32(b.data() + at + 4), at, static_cast<size_t>(size)});
        at += static_cast<size_t>(size);
    }
    return out;
}

// Packs a four-character name the way writerGet32 reads it, so types compare as integers: "moov"
// becomes 0x6d6f6f76. The array parameter makes a literal of another length fail to compile.
constexpr uint32_t writerType(const char (&s)[5]) {
    return (uint32_t{static_cast<uint8_t>(s[0])} << 24) | (uint32_t{static_cast<uint8_t>(s[1])} << 16) |
           (uint32_t{static_cast<uint8_t>(s[2])} << 8) | uint32_t{static_cast<uint8_t>(s[3])};
}

// Packs three lowercase letters into five bits each, as mdhd stores them, with a=1 to z=26. For
// "eng" the values 5, 14 and 7 give 0x15c7. A code that is not three bytes long becomes
// undetermined.
uint16_t writerLanguage(const std::string& code) {
    if (code.size() != 3) return 0x55c4;  // "und"
    return static_cast<uint16_t>(((code[0] - 0x60) & 0x1f) << 10 | ((code[1] - 0x60) & 0x1f) << 5 | ((code[2] - 0x60) & 0x1f));
}

// Ticks per second of the media in the tracks written here. The movie's own timescale can differ,
// so track header and edit list times are converted.
constexpr uint32_t kWriterTimescale = 1000;

// The tx3g sample entry: default style, no font table entries beyond one.
WriterBytes writerTextSampleEntry() {
    // Sample entries begin with six reserved bytes, then the index of the dref entry that says
    // where the data is.
    WriterBytes p(6, 0);
    writerPut16(p, 1);        // data reference index
    writerPut32(p, 0);        // display flags
    p.push_back(1);           // horizontal justification: centre
    p.push_back(0xff);        // vertical: bottom
    writerPut32(p, 0);        // background colour
    writerPut64(p, 0);        // text box
    writerPut16(p, 0);        // style record: start char
    writerPut16(p, 0);        // end char
    writerPut16(p, 1);        // font id
    p.push_back(0);           // face
    p.push_back(18);          // size
    writerPut32(p, 0xffffffff);  // colour
    WriterBytes font;
    // The table holds one font with id 1, which must match the font id in the style record above;
    // 5 is the byte length of the name.
    writerPut16(font, 1);
    writerPut16(font, 1);
    font.push_back(5);
    for (char c : std::string("Serif")) font.push_back(static_cast<uint8_t>(c));
    p = writerConcat({p, writerBox("ftab", font)});
    return writerBox("tx3g", p);
}

WriterBytes writerJpegSampleEntry(uint16_t width, uint16_t height) {
    WriterBytes p(6, 0);
    writerPut16(p, 1);
    p.insert(p.end(), 16, 0);  // pre-defined and reserved
    writerPut16(p, width);
    writerPut16(p, height);
    writerPut32(p, 0x00480000);  // 72 dpi
    writerPut32(p, 0x00480000);
    writerPut32(p, 0);
    writerPut16(p, 1);          // frame count
    p.insert(p.end(), 32, 0);   // compressor name
    writerPut16(p, 0x18);       // depth
    writerPut16(p, 0xffff);
    return writerBox("jpeg", p);
}

// A track of `samples` (each at its start, lasting its duration) whose data sits at `dataOffset`.
WriterBytes writerTrack(uint32_t id, const char* handler, const WriterBytes& sampleEntry, const std::vector<std::pair<double, double>>& spans,
                        const std::vector<size_t>& sizes, uint64_t dataOffset, uint16_t language, bool enabled,
                        uint32_t movieTimescale, uint16_t width = 0, uint16_t height = 0, double delay = 0) {
    // Only the durations in spans are used, so the caller must pass samples that follow each other
    // without gaps. Spans and sizes must have the same length, as they describe the same samples
    // in the timing and size tables.
    uint64_t total = 0;
    std::vector<uint32_t> durations;
    double cursor = 0;
    for (const auto& [start, duration] : spans) {
        // Samples tile time: a gap before a chapter is added to the sample before it (or is the
        // start of the first).
        (void)start;
        const auto ticks = static_cast<uint32_t>(std::llround(duration * kWriterTimescale));
        durations.push_back(ticks);
        // The total is summed from the rounded ticks, not from the seconds, so the media duration
        // equals the sum of the stts entries exactly.
        total += ticks;
        cursor += duration;
    }
    (void)cursor;
    WriterBytes tkhd;
    writerPut32(tkhd, 0);
    writerPut32(tkhd, 0);
    writerPut32(tkhd, id);
    writerPut32(tkhd, 0);
    const auto delayTicks = static_cast<uint32_t>(std::llround(delay * movieTimescale));
    // The track header counts in movie ticks and includes the delay. With 8000 media ticks, a
    // movie timescale of 600 and a delay of 2 seconds, this is 4800 + 1200 = 6000.
    writerPut32(tkhd, static_cast<uint32_t>(total * movieTimescale / kWriterTimescale) + delayTicks);
    tkhd.insert(tkhd.end(), 8, 0);
    writerPut16(tkhd, 0);  // layer
    writerPut16(tkhd, 0);  // alternate group
    writerPut16(tkhd, 0);  // volume
    writerPut16(tkhd, 0);
    // The identity matrix: 16.16 fixed point, except the last column, which is 2.30, hence
    // 0x40000000 for 1.
    const uint32_t matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    for (uint32_t m : matrix) writerPut32(tkhd, m);
    writerPut32(tkhd, uint32_t{width} << 16);
    writerPut32(tkhd, uint32_t{height} << 16);

    WriterBytes mdhd;
    writerPut32(mdhd, 0);
    writerPut32(mdhd, 0);
    writerPut32(mdhd, kWriterTimescale);
    writerPut32(mdhd, static_cast<uint32_t>(total));
    writerPut16(mdhd, language);
    writerPut16(mdhd, 0);

    WriterBytes hdlr;
    writerPut32(hdlr, 0);
    hdlr.insert(hdlr.end(), handler, handler + 4);
    hdlr.insert(hdlr.end(), 12, 0);
    hdlr.push_back(0);

    WriterBytes stsd;
    writerPut32(stsd, 1);
    stsd.insert(stsd.end(), sampleEntry.begin(), sampleEntry.end());
    WriterBytes stts;
    writerPut32(stts, static_cast<uint32_t>(durations.size()));
    // One entry per sample, each with a count of 1; equal neighbouring durations are not merged.
    for (uint32_t d : durations) {
        writerPut32(stts, 1);
        writerPut32(stts, d);
    }
    WriterBytes stsc;
    // One rule covers the whole track: from chunk 1 on, each chunk holds all the samples. That is
    // why co64 below needs a single offset, and why the sample data must lie back to back from
    // dataOffset in the order of sizes.
    writerPut32(stsc, 1);
    writerPut32(stsc, 1);
    writerPut32(stsc, static_cast<uint32_t>(sizes.size()));
    writerPut32(stsc, 1);
    WriterBytes stsz;
    // A common size of 0 tells readers that a size per sample follows.
    writerPut32(stsz, 0);
    writerPut32(stsz, static_cast<uint32_t>(sizes.size()));
    for (size_t s : sizes) writerPut32(stsz, static_cast<uint32_t>(s));
    WriterBytes co64;
    writerPut32(co64, 1);
    writerPut64(co64, dataOffset);

    WriterBytes dref;
    writerPut32(dref, 1);
    // Flag 1 on the url box says the media data is in this same file, so no address is written.
    dref = writerConcat({dref, writerFullBox("url ", 1, {})});
    const bool video = std::strcmp(handler, "vide") == 0;
    WriterBytes mediaHeader;
    if (video) {
        WriterBytes v(8, 0);
        mediaHeader = writerFullBox("vmhd", 1, v);
    } else {
        mediaHeader = writerFullBox("nmhd", 0, {});
    }
    const WriterBytes stbl = writerBox("stbl", writerConcat({writerFullBox("stsd", 0, stsd), writerFullBox("stts", 0, stts),
                                                             writerFullBox("stsc", 0, stsc), writerFullBox("stsz", 0, stsz),
                                                             writerFullBox("co64", 0, co64)}));
    const WriterBytes minf = writerBox("minf", writerConcat({mediaHeader, writerBox("dinf", writerFullBox("dref", 0, dref)), stbl}));
    const WriterBytes mdia = writerBox("mdia", writerConcat({writerFullBox("mdhd", 0, mdhd), writerFullBox("hdlr", 0, hdlr), minf}));
    // A track that starts late: an empty edit for the delay, then the media from its start.
    WriterBytes edts;
    if (delayTicks > 0) {
        WriterBytes elst;
        // Two edits. The first fills the delay in movie ticks, the second plays the media for its
        // own length starting at media time 0.
        writerPut32(elst, 2);
        writerPut32(elst, delayTicks);
        writerPut32(elst, 0xffffffff);  // media time -1: nothing shows
        writerPut32(elst, 0x10000);     // rate 1
        writerPut32(elst, static_cast<uint32_t>(total * movieTimescale / kWriterTimescale));
        writerPut32(elst, 0);
        writerPut32(elst, 0x10000);
        edts = writerBox("edts", writerFullBox("elst", 0, elst));
    }
    // Flags 3 mark the track as enabled and part of the movie. Chapter tracks get 0, so they are
    // reached through the chap reference rather than played as content. An empty edts adds no
    // bytes.
    return writerBox("trak", writerConcat({writerFullBox("tkhd", enabled ? 3 : 0, tkhd), edts, mdia}));
}

// A text sample: length, UTF-8 text, and an href box for a link.
WriterBytes writerTextSample(const std::string& text, const std::string& link) {
    WriterBytes s;
    // The length field is 16 bits, so the text is cut at 65535 bytes. Empty text still gives a
    // valid two-byte sample, which is how gaps are stored.
    const std::string t = text.substr(0, 0xffff);
    writerPut16(s, static_cast<uint16_t>(t.size()));
    s.insert(s.end(), t.begin(), t.end());
    // The link length is one byte, so a link of 256 bytes or more is left out and the text is
    // kept. "Intro" with a 20-byte link takes 7 bytes of text plus a 34-byte href box, 41 in all.
    if (!link.empty() && link.size() < 256) {
        WriterBytes href;
        writerPut16(href, 0);
        writerPut16(href, static_cast<uint16_t>(t.size()));
        href.push_back(static_cast<uint8_t>(link.size()));
        href.insert(href.end(), link.begin(), link.end());
        href.push_back(0);  // no alternate text
        s = writerConcat({s, writerBox("href", href)});
    }
    return s;
}

// The result of writerOpen. The payload has no moov header, so further boxes can be appended
// before writerBox wraps it again.
struct WriterMovie {
    WriterBytes rest;  // the file without its moov
    WriterBytes moovPayload;
    uint32_t nextTrackId = 1;
    // Stays at this value when no mvhd of sufficient size is found.
    uint32_t timescale = 1000;
};

// Splits the file into its moov and the rest, with the other tracks' chunk offsets corrected for the
// moov's removal when it came before their data.
std::optional<WriterMovie> writerOpen(const WriterBytes& mp4) {
    // Returns nothing when there is no top-level moov; if there are several, the first is taken.
    const auto top = writerChildren(mp4, 0, mp4.size());
    auto moov = std::find_if(top.begin(), top.end(), [](const WriterTopBox& b) { return b.type == writerType("moov"); });
    if (moov == top.end()) return std::nullopt;
    WriterMovie movie;
    movie.rest.assign(mp4.begin(), mp4.begin() + static_cast<long>(moov->start));
    movie.rest.insert(movie.rest.end(), mp4.begin() + static_cast<long>(moov->start + moov->size), mp4.end());
    movie.moovPayload.assign(mp4.begin() + static_cast<long>(moov->start + 8), mp4.begin() + static_cast<long>(moov->start + moov->size));
    const size_t moovStart = moov->start, moovSize = moov->size;
    // Walk the moov: patch chunk offsets, find mvhd.
    std::vector<std::pair<size_t, size_t>> stack{{0, movie.moovPayload.size()}};
    while (!stack.empty()) {
        auto [s, e] = stack.back();
        stack.pop_back();
        // The child list is computed before patching, and patches keep every size, so the stored
        // offsets stay valid while the payload is edited.
        for (const auto& b : writerChildren(movie.moovPayload, s, e)) {
            const uint32_t t = b.type;
            if (t == writerType("trak") || t == writerType("mdia") || t == writerType("minf") || t == writerType("stbl")) {
                stack.emplace_back(b.start + 8, b.start + b.size);
            } else if (t == writerType("mvhd") && b.size >= 8 + 100) {
                uint8_t* p = movie.moovPayload.data() + b.start + 8;
                const bool v1 = p[0] == 1;
                // Version 1 stores the two dates before the timescale in 64 bits instead of 32,
                // which moves it from byte 12 to byte 20.
                movie.timescale = writerGet32(p + (v1 ? 20 : 12));
                const size_t nextAt = b.size - 8 - 4;
                movie.nextTrackId = writerGet32(p + nextAt);
                // The next track id is the last field in both versions. It is raised by 2 to
                // reserve one id for the text track and one for a picture track, even if the
                // latter is not written.
                writerSet32(p + nextAt, movie.nextTrackId + 2);
            } else if (t == writerType("stco") && b.size >= 16) {
                uint8_t* p = movie.moovPayload.data() + b.start + 8;
                // The stored count is capped by what the box can hold, so a wrong count cannot
                // lead outside it.
                const uint32_t n = std::min<uint32_t>(writerGet32(p + 4), static_cast<uint32_t>((b.size - 16) / 4));
                for (uint32_t i = 0; i < n; ++i) {
                    const uint32_t v = writerGet32(p + 8 + i * 4);
                    // Data behind the moov slides down by the moov's size; data in front of it
                    // stays put. With a moov of 500 bytes at 32, a chunk at 540 moves to 40, while
                    // one at 20 is unchanged.
                    if (v > moovStart) writerSet32(p + 8 + i * 4, static_cast<uint32_t>(v - moovSize));
                }
            }
        }
    }
    if (movie.nextTrackId == 0) movie.nextTrackId = 100;
    return movie;
}

// Adds a tref/chap to the first trak of the moov payload pointing at the chapter tracks.
WriterBytes writerReferChapters(const WriterBytes& moovPayload, const std::vector<uint32_t>& chapterIds) {
    const auto children = writerChildren(moovPayload, 0, moovPayload.size());
    WriterBytes out;
    bool done = false;
    for (const auto& b : children) {
        if (!done && b.type == writerType("trak")) {
            WriterBytes chap;
            for (uint32_t id : chapterIds) writerPut32(chap, id);
            WriterBytes trakPayload(moovPayload.begin() + static_cast<long>(b.start + 8), moovPayload.begin() + static_cast<long>(b.start + b.size));
            // The trak is wrapped anew so that its size includes the reference. Other boxes are
            // copied byte for byte in their old order, and without a trak the payload comes back
            // unchanged.
            trakPayload = writerConcat({trakPayload, writerBox("tref", writerBox("chap", chap))});
            const WriterBytes trak = writerBox("trak", trakPayload);
            out.insert(out.end(), trak.begin(), trak.end());
            done = true;
            continue;
        }
        out.insert(out.end(), moovPayload.begin() + static_cast<long>(b.start), moovPayload.begin() + static_cast<long>(b.start + b.size));
    }
    return out;
}

// Shared by chapters and subtitles. Entries should be in time order without overlap: a later start
// inserts a gap, but an earlier one never moves the cursor back.
std::optional<WriterBytes> writerAddTextTrack(const WriterBytes& mp4, const std::vector<AVChapterWriter::Chapter>& chapters,
                                              const std::string& language, bool asChapters) {
    auto movie = writerOpen(mp4);
    if (!movie || chapters.empty()) return std::nullopt;
    // The samples go into an mdat of their own after the rest of the file, then the new moov.
    WriterBytes textData, pictureData;
    std::vector<size_t> textSizes, pictureSizes;
    std::vector<std::pair<double, double>> spans;
    // Samples follow each other from 0: a gap before a cue becomes an empty sample. Pictures start
    // with the first chapter that has one (an empty edit before it) and need one in every chapter
    // after it; otherwise there is no picture track.
    const auto firstPicture = std::find_if(chapters.begin(), chapters.end(), [](const auto& c) { return !c.picture.empty(); });
    const bool pictures = asChapters && firstPicture != chapters.end() &&
                          std::all_of(firstPicture, chapters.end(), [](const auto& c) { return !c.picture.empty(); });
    const double pictureDelay = pictures ? firstPicture->start : 0;
    std::vector<std::pair<double, double>> pictureSpans;
    double cursor = 0;
    // Appends one sample at the cursor and moves the cursor on. The text track gets every sample;
    // the picture track gets those from its first picture onward, so both stay in step after the
    // delay. The small tolerance absorbs floating-point error in the summed cursor.
    auto add = [&](const std::string& title, const std::string& link, double duration, const std::vector<uint8_t>* picture) {
        const WriterBytes s = writerTextSample(title, link);
        textData.insert(textData.end(), s.begin(), s.end());
        textSizes.push_back(s.size());
        spans.emplace_back(cursor, duration);
        if (pictures && picture && !picture->empty() && cursor + 0.001 >= pictureDelay) {
            pictureData.insert(pictureData.end(), picture->begin(), picture->end());
            pictureSizes.push_back(picture->size());
            pictureSpans.emplace_back(cursor, duration);
        }
        cursor += duration;
    };
    // Points into chapters, which outlives the loop. It is null until a picture has been seen, so
    // a gap before the first one adds no picture sample.
    const std::vector<uint8_t>* lastPicture = nullptr;
    for (const auto& c : chapters) {
        // A gap shows the picture before it.
        if (c.start > cursor + 0.001) add("", "", c.start - cursor, lastPicture);
        // For entries 2 to 5 s and 6 to 10 s the text samples last 2, 3, 1 and 4 seconds. If both
        // have pictures, the picture track waits 2 seconds and then holds three samples, the
        // middle one repeating the first picture.
        add(c.title, asChapters ? c.link : std::string(), c.duration, &c.picture);
        if (!c.picture.empty()) lastPicture = &c.picture;
    }
    // The old data keeps its place at the front, so its size is the position of the new mdat. With
    // 1000 bytes there and 50 bytes of text, text starts at 1016 and pictures at 1066.
    const uint64_t mdatStart = movie->rest.size();
    const uint64_t textOffset = mdatStart + 16;  // a large-size mdat header
    const uint64_t pictureOffset = textOffset + textData.size();
    const uint32_t textId = movie->nextTrackId, pictureId = movie->nextTrackId + 1;
    std::vector<uint32_t> chapterIds{textId};
    if (pictures) chapterIds.push_back(pictureId);
    WriterBytes moovPayload = asChapters ? writerReferChapters(movie->moovPayload, chapterIds) : movie->moovPayload;
    const uint16_t lang = writerLanguage(language);
    moovPayload = writerConcat({moovPayload, writerTrack(textId, asChapters ? "text" : "sbtl", writerTextSampleEntry(), spans, textSizes,
                                                         textOffset, lang, !asChapters, movie->timescale)});
    if (asChapters && pictures)
        moovPayload = writerConcat({moovPayload, writerTrack(pictureId, "vide", writerJpegSampleEntry(320, 320), pictureSpans, pictureSizes,
                                                             pictureOffset, lang, false, movie->timescale, 320, 320, pictureDelay)});
    WriterBytes out = std::move(movie->rest);
    // Size 1 announces the 64-bit size written after the type. The header is therefore 16 bytes,
    // which the offsets above rely on.
    writerPut32(out, 1);
    out.insert(out.end(), {'m', 'd', 'a', 't'});
    writerPut64(out, 16 + textData.size() + pictureData.size());
    // Text first, then pictures: this order must match textOffset and pictureOffset.
    out.insert(out.end(), textData.begin(), textData.end());
    out.insert(out.end(), pictureData.begin(), pictureData.end());
    const WriterBytes moov = writerBox("moov", moovPayload);
    out.insert(out.end(), moov.begin(), moov.end());
    return out;
}

}  // namespace

std::optional<std::vector<uint8_t>> AVChapterWriter::addChapters(const std::vector<uint8_t>& mp4, const std::vector<Chapter>& chapters,
                                                                 const std::string& language) {
    return writerAddTextTrack(mp4, chapters, language, true);
}

std::optional<std::vector<uint8_t>> AVChapterWriter::addSubtitles(const std::vector<uint8_t>& mp4, const std::vector<Chapter>& cues,
                                                                  const std::string& language) {
    return writerAddTextTrack(mp4, cues, language, false);
}

std::optional<std::vector<uint8_t>> AVChapterWriter::addChapterList(const std::vector<uint8_t>& mp4,
                                                                    const std::vector<std::pair<double, std::string>>& chapters) {
    // Adds no track and no mdat, just a chpl box in a udta at the end of the moov. Unlike
    // addChapters, an empty list still succeeds and gives a count of 0.
    auto movie = writerOpen(mp4);
    if (!movie) return std::nullopt;
    WriterBytes chpl;
    writerPut32(chpl, 0x01000000);  // version 1
    writerPut32(chpl, 0);
    // The count is one byte, so entries after the first 255 are dropped; the loop below uses the
    // same limit to agree with it.
    chpl.push_back(static_cast<uint8_t>(std::min<size_t>(chapters.size(), 255)));
    for (size_t i = 0; i < chapters.size() && i < 255; ++i) {
        // Starts are in units of 100 nanoseconds, so 1.5 seconds becomes 15000000. Titles are cut
        // to 255 bytes because their length is also one byte.
        writerPut64(chpl, static_cast<uint64_t>(std::llround(chapters[i].first * 10000000.0)));
        const std::string title = chapters[i].second.substr(0, 255);
        chpl.push_back(static_cast<uint8_t>(title.size()));
        chpl.insert(chpl.end(), title.begin(), title.end());
    }
    // The list's own box already carries version and flags.
    const WriterBytes moovPayload = writerConcat({movie->moovPayload, writerBox("udta", writerBox("chpl", chpl))});
    WriterBytes out = std::move(movie->rest);
    const WriterBytes moov = writerBox("moov", moovPayload);
    out.insert(out.end(), moov.begin(), moov.end());
    return out;
}

std::vector<uint8_t> AVChapterWriter::emptyAudioMovie(double seconds) {
    // Builds ftyp and moov without an mdat: the audio track has one sample of zero bytes that
    // lasts the whole time, so there is no data to point to.
    WriterBytes ftyp;
    ftyp.insert(ftyp.end(), {'M', '4', 'A', ' '});
    writerPut32(ftyp, 0);
    ftyp.insert(ftyp.end(), {'M', '4', 'A', ' ', 'i', 's', 'o', 'm'});
    WriterBytes mvhd;
    writerPut32(mvhd, 0);
    writerPut32(mvhd, 0);
    writerPut32(mvhd, kWriterTimescale);
    writerPut32(mvhd, static_cast<uint32_t>(std::llround(seconds * kWriterTimescale)));
    writerPut32(mvhd, 0x10000);
    writerPut16(mvhd, 0x100);
    mvhd.insert(mvhd.end(), 10, 0);
    const uint32_t matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    for (uint32_t m : matrix) writerPut32(mvhd, m);
    mvhd.insert(mvhd.end(), 24, 0);
    // The audio track below uses id 1. A later addChapters therefore assigns 2 to the text and 3
    // to the pictures.
    writerPut32(mvhd, 2);  // next track id
    WriterBytes entry(6, 0);
    writerPut16(entry, 1);
    entry.insert(entry.end(), 8, 0);
    writerPut16(entry, 2);
    writerPut16(entry, 16);
    writerPut32(entry, 0);
    // The sample rate is 16.16 fixed point, so the whole number goes in the upper half.
    writerPut32(entry, 44100u << 16);
    const WriterBytes audio = writerTrack(1, "soun", writerBox("mp4a", entry), {{0, seconds}}, {0}, 0, writerLanguage("eng"), true,
                                          kWriterTimescale);
    return writerConcat({writerBox("ftyp", ftyp), writerBox("moov", writerConcat({writerFullBox("mvhd", 0, mvhd), audio}))});
}
