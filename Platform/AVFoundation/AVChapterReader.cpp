/*
 * Draws chapters, subtitle cues, a title, a cover and the first video sample out of an MP4-style
 * box file, reading bytes through a ReadAt callback. Files, memory and downloads are each wrapped
 * in such a callback and end in read, which runs one ChapterParser. The parser first walks the
 * moov box into its fields, then builds the result from them: chapter tracks first, the chpl list
 * only if those give no chapters, then subtitles and the video sample. Sample bytes are fetched in
 * this second phase, so the callback has to work until run returns.
 */
#include "AVFoundation/AVChapterReader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <optional>

#include "Foundation/NSURL.h"
#include "Foundation/NSURLConnection.h"
#include "Foundation/NSURLRequest.h"
#include "Foundation/NSURLResponse.h"
#include "System/RegularFile.h"

namespace {

// Where a box lies, with its header already stripped and its payload not yet read. children()
// makes one only for a box that fits inside its parent.
struct ChapterBox {
    uint32_t type = 0;
    uint64_t start = 0;    // of the payload
    uint64_t length = 0;   // of the payload
};

// Packs four characters into the number chapterBE32 reads for a box type, so types compare as
// integers: "moov" is 0x6D6F6F76. The array length of 5 makes a literal of any other length fail
// to compile.
constexpr uint32_t chapterFourCC(const char (&s)[5]) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24) | (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(s[3]));
}

// Checks no bounds: the caller must have four bytes at `p`. The 64-bit and 16-bit readers below
// likewise need eight and two.
uint32_t chapterBE32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
uint64_t chapterBE64(const uint8_t* p) { return (uint64_t{chapterBE32(p)} << 32) | chapterBE32(p + 4); }
uint16_t chapterBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// One track of the movie, as far as chapters need it.
struct ChapterTrack {
    uint32_t id = 0;
    uint32_t handler = 0;
    // Ticks a second for this track's sample times. While it is 0, ticks() answers an invalid
    // time.
    uint32_t timescale = 0;
    uint64_t duration = 0;
    std::string language;
    std::vector<uint32_t> chapterRefs;  // tref/chap
    uint32_t sampleEntry = 0;           // first stsd entry's format
    std::vector<uint8_t> sampleConfiguration;  // a video entry's decoder configuration (avcC, hvcC)
    std::vector<std::pair<uint32_t, uint32_t>> stts;              // count, delta
    std::vector<uint32_t> sizes;                                  // stsz
    // When not 0, every sample has this size and sampleCount says how many there are. When 0,
    // `sizes` has one entry for each sample.
    uint32_t uniformSize = 0;
    uint32_t sampleCount = 0;
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> stsc;  // first chunk, samples a chunk, description
    // File offsets from stco or co64. The stsc table numbers chunks from 1, so chunk n is at index
    // n - 1.
    std::vector<uint64_t> chunkOffsets;
    // The edit list, reduced to where the media starts on the movie's timeline: empty edits first
    // (in movie ticks), then the media time the first real edit plays from (in track ticks).
    uint64_t emptyEditTicks = 0;
    // Never negative: parseEditList raises a negative start to 0, which lets presentationTime cast
    // it to unsigned.
    int64_t mediaStart = 0;
};

// Made for a single run(): the fields fill up while parsing and are not cleared, so a second run
// would add the tracks again. The callback is held by reference and must outlive the parser.
class ChapterParser {
public:
    ChapterParser(const AVChapterReader::ReadAt& readAt, uint64_t size) : readAt_(readAt), size_(size) {}

    AVChapterReader::Result run() {
        AVChapterReader::Result result;
        for (const auto& box : children(0, size_, 0))
            if (box.type == chapterFourCC("moov")) parseMoov(box);
        // The builders wait until the whole moov box is parsed, because tracks refer to each other
        // by id and the track referred to may come later in the file.
        buildFromTracks(result);
        if (result.groups.empty()) buildFromChapterList(result);
        buildSubtitles(result);
        buildFirstVideoSample(result);
        if (!title_.empty()) {
            auto item = std::make_shared<AVMetadataItem>();
            item->commonKey = AVMetadataCommonKeyTitle;
            item->identifier = AVMetadataCommonIdentifierTitle;
            item->value = Value(title_);
            result.metadata.push_back(item);
        }
        if (!cover_.empty()) {
            auto item = std::make_shared<AVMetadataItem>();
            item->commonKey = AVMetadataCommonKeyArtwork;
            item->value = Value(cover_);
            result.metadata.push_back(item);
        }
        return result;
    }

private:
    // Every read of the parser passes through here. The bound is tested by subtraction because
    // offset + length could wrap: with size_ 100 and offset 90, a length of 20 fails since 20 >
    // 10. A short read counts as a failure, so after a true answer the caller may index all
    // `length` bytes.
    bool bytes(uint64_t offset, size_t length, std::vector<uint8_t>& out) {
        if (offset > size_ || length > size_ - offset) return false;
        return readAt_(offset, length, out) && out.size() == length;
    }

    // Lists the boxes directly inside a range by reading their headers alone, so a large media box
    // costs no more than a small one. A malformed box ends the walk, but those found before it are
    // kept. Nesting that is too deep gives an empty list, which is what stops parseTrak's
    // recursion.
    std::vector<ChapterBox> children(uint64_t start, uint64_t length, int depth) {
        std::vector<ChapterBox> out;
        if (depth > AVChapterReader::kMaxBoxDepth) return out;
        uint64_t at = start;
        const uint64_t end = start + length;
        std::vector<uint8_t> head;
        while (at + 8 <= end && out.size() < 4096) {
            if (!bytes(at, 8, head)) break;
            uint64_t boxSize = chapterBE32(head.data());
            const uint32_t type = chapterBE32(head.data() + 4);
            uint64_t headerSize = 8;
            // A 32-bit size of 1 means that a 64-bit size follows the type, making the header 16
            // bytes. A size of 0 means that the box runs to the end of its parent.
            if (boxSize == 1) {
                if (at + 16 > end || !bytes(at + 8, 8, head)) break;
                boxSize = chapterBE64(head.data());
                headerSize = 16;
            } else if (boxSize == 0) {
                boxSize = end - at;
            }
            // The size counts the header, so a smaller one would wrap the payload length and could
            // keep `at` from moving on. The second test keeps the box inside its parent. A box of
            // size 20 at 100 has its payload at 108, 12 bytes long, and the next box starts at
            // 120.
            if (boxSize < headerSize || boxSize > end - at) break;
            out.push_back({type, at + headerSize, boxSize - headerSize});
            at += boxSize;
        }
        return out;
    }

    // The cap is tested before anything is read, so a box that claims a huge length costs no
    // memory. An empty box can give an empty vector, not nullopt, so callers still check the size
    // before they index.
    std::optional<std::vector<uint8_t>> payload(const ChapterBox& box, size_t cap) {
        if (box.length > cap) return std::nullopt;
        std::vector<uint8_t> out;
        if (!bytes(box.start, static_cast<size_t>(box.length), out)) return std::nullopt;
        return out;
    }

    void parseMoov(const ChapterBox& moov) {
        for (const auto& box : children(moov.start, moov.length, 1)) {
            if (box.type == chapterFourCC("trak")) {
                ChapterTrack track;
                parseTrak(box, track, 2);
                // Tracks past the 256th are parsed but not kept, so a chapter reference to one of
                // them finds nothing.
                if (tracks_.size() < 256) tracks_.push_back(std::move(track));
            } else if (box.type == chapterFourCC("udta")) {
                parseUdta(box, 2);
            } else if (box.type == chapterFourCC("mvhd")) {
                auto p = payload(box, 256);
                if (p && p->size() >= 16) movieTimescale_ = chapterBE32(p->data() + ((*p)[0] == 1 ? 20 : 12));
            }
        }
    }

    void parseUdta(const ChapterBox& udta, int depth) {
        for (const auto& box : children(udta.start, udta.length, depth)) {
            if (box.type == chapterFourCC("chpl")) {
                // Kept as raw bytes. buildFromChapterList decodes them, and only when the chapter
                // tracks give no chapters.
                if (auto p = payload(box, AVChapterReader::kMaxSampleBytes)) chapterList_ = std::move(*p);
            } else if (box.type == chapterFourCC("meta") && box.length > 4) {
                // A full box: version and flags first.
                for (const auto& inner : children(box.start + 4, box.length - 4, depth + 1))
                    if (inner.type == chapterFourCC("ilst")) parseIlst(inner, depth + 2);
            }
        }
    }

    void parseIlst(const ChapterBox& ilst, int depth) {
        for (const auto& entry : children(ilst.start, ilst.length, depth)) {
            const bool title = entry.type == 0xA96E616D;  // "(c)nam"
            const bool cover = entry.type == chapterFourCC("covr");
            if (!title && !cover) continue;
            for (const auto& data : children(entry.start, entry.length, depth + 1)) {
                if (data.type != chapterFourCC("data") || data.length < 8) continue;
                auto p = payload(data, AVChapterReader::kMaxSampleBytes);
                if (!p) continue;
                // The value follows 8 bytes of type and locale; the length test above keeps the `+
                // 8` within the payload. The first data box that can be read settles the entry,
                // hence the break.
                if (title) title_.assign(p->begin() + 8, p->end());
                else cover_.assign(p->begin() + 8, p->end());
                break;
            }
        }
    }

    // Fills one track from its tree of boxes. mdia, minf and stbl are just containers on the way
    // to the sample tables, so the method calls itself on them with the same track. A leaf that is
    // too short or can't be read is passed over and its fields keep their defaults.
    void parseTrak(const ChapterBox& trak, ChapterTrack& track, int depth) {
        for (const auto& box : children(trak.start, trak.length, depth)) {
            const uint32_t t = box.type;
            if (t == chapterFourCC("tkhd")) {
                auto p = payload(box, 128);
                // Version 1 stores its two dates in 8 bytes each instead of 4, which moves the id
                // from 4 + 8 = 12 to 4 + 16 = 20. The size test of 24 covers the longer form: 20 +
                // 4.
                if (p && p->size() >= 24) track.id = chapterBE32(p->data() + ((*p)[0] == 1 ? 20 : 12));
            } else if (t == chapterFourCC("tref")) {
                for (const auto& ref : children(box.start, box.length, depth + 1)) {
                    if (ref.type != chapterFourCC("chap")) continue;
                    auto p = payload(ref, 4096);
                    if (!p) continue;
                    // The payload is a bare row of 4-byte track ids; a shorter remainder at the
                    // end is ignored.
                    for (size_t i = 0; i + 4 <= p->size(); i += 4) track.chapterRefs.push_back(chapterBE32(p->data() + i));
                }
            } else if (t == chapterFourCC("edts")) {
                for (const auto& list : children(box.start, box.length, depth + 1))
                    if (list.type == chapterFourCC("elst")) parseEditList(list, track);
            } else if (t == chapterFourCC("mdia") || t == chapterFourCC("minf") || t == chapterFourCC("stbl")) {
                parseTrak(box, track, depth + 1);
            } else if (t == chapterFourCC("mdhd")) {
                auto p = payload(box, 128);
                if (!p || p->size() < 24) continue;
                const bool v1 = (*p)[0] == 1;
                // The first test is enough for version 0 only. In version 1 the dates and the
                // duration take 8 bytes each, which puts the language at 32.
                if (v1 && p->size() < 36) continue;
                track.timescale = chapterBE32(p->data() + (v1 ? 20 : 12));
                track.duration = v1 ? chapterBE64(p->data() + 24) : chapterBE32(p->data() + 16);
                const uint16_t lang = chapterBE16(p->data() + (v1 ? 32 : 20));
                // Three letters of 5 bits each, stored less 0x60: 0x15C7 splits into 5, 14 and 7,
                // which gives "eng". The values 0 and 0x7fff hold no letters, so they leave the
                // language empty.
                const char code[4] = {static_cast<char>(((lang >> 10) & 0x1f) + 0x60), static_cast<char>(((lang >> 5) & 0x1f) + 0x60),
                                      static_cast<char>((lang & 0x1f) + 0x60), 0};
                if (lang != 0 && lang != 0x7fff) track.language = code;
            } else if (t == chapterFourCC("hdlr")) {
                auto p = payload(box, 4096);
                if (p && p->size() >= 12) track.handler = chapterBE32(p->data() + 8);
            } else if (t == chapterFourCC("stsd")) {
                std::vector<uint8_t> head;
                // Version and flags, the entry count and the first entry's size take 4 bytes each,
                // so that entry's format is at 12.
                if (box.length >= 16 && bytes(box.start, 16, head)) track.sampleEntry = chapterBE32(head.data() + 12);
                // Relies on the handler read so far: hdlr has to come before the sample tables, or
                // the track's decoder configuration isn't looked for.
                if (track.handler == chapterFourCC("vide")) parseVisualSampleEntry(box, track, depth + 1);
            } else if (t == chapterFourCC("stts")) {
                readTable(box, 8, [&](const uint8_t* e) { track.stts.emplace_back(chapterBE32(e), chapterBE32(e + 4)); });
            } else if (t == chapterFourCC("stsc")) {
                readTable(box, 12, [&](const uint8_t* e) { track.stsc.emplace_back(chapterBE32(e), chapterBE32(e + 4), chapterBE32(e + 8)); });
            } else if (t == chapterFourCC("stco")) {
                readTable(box, 4, [&](const uint8_t* e) { track.chunkOffsets.push_back(chapterBE32(e)); });
            } else if (t == chapterFourCC("co64")) {
                // 64-bit offsets go into the same list as the 32-bit ones of stco, so samples()
                // needn't know which kind the file uses.
                readTable(box, 8, [&](const uint8_t* e) { track.chunkOffsets.push_back(chapterBE64(e)); });
            } else if (t == chapterFourCC("stsz")) {
                std::vector<uint8_t> head;
                if (box.length < 12 || !bytes(box.start, 12, head)) continue;
                track.uniformSize = chapterBE32(head.data() + 4);
                track.sampleCount = std::min<uint32_t>(chapterBE32(head.data() + 8), AVChapterReader::kMaxTableEntries);
                if (track.uniformSize == 0) {
                    const uint64_t need = uint64_t{track.sampleCount} * 4;
                    std::vector<uint8_t> table;
                    // A table that doesn't fit its box leaves `sizes` empty, and samples() then
                    // finds no samples in this track.
                    if (need > box.length - 12 || !bytes(box.start + 12, static_cast<size_t>(need), table)) continue;
                    for (size_t i = 0; i + 4 <= table.size(); i += 4) track.sizes.push_back(chapterBE32(table.data() + i));
                }
            }
        }
    }

    // The first entry of a video track's stsd: after its 8-byte header, 8 bytes of the sample entry and
    // the 70 of a visual one come its boxes, the decoder's configuration among them.
    void parseVisualSampleEntry(const ChapterBox& stsd, ChapterTrack& track, int depth) {
        constexpr uint64_t kEntryStart = 8, kBoxesInEntry = 8 + 8 + 70;
        std::vector<uint8_t> head;
        if (stsd.length < kEntryStart + 8 || !bytes(stsd.start + kEntryStart, 8, head)) return;
        // The size the entry claims is cut to what stsd really holds. An entry of 86 bytes or less
        // has no room for inner boxes.
        const uint64_t entryLength = std::min<uint64_t>(chapterBE32(head.data()), stsd.length - kEntryStart);
        if (entryLength <= kBoxesInEntry) return;
        for (const auto& box : children(stsd.start + kEntryStart + kBoxesInEntry, entryLength - kBoxesInEntry, depth))
            if (box.type == chapterFourCC("avcC") || box.type == chapterFourCC("hvcC")) {
                if (auto p = payload(box, AVChapterReader::kMaxSampleBytes)) track.sampleConfiguration = std::move(*p);
                return;
            }
    }

    void buildFirstVideoSample(AVChapterReader::Result& result) {
        std::vector<uint32_t> refs;
        for (const auto& t : tracks_) refs.insert(refs.end(), t.chapterRefs.begin(), t.chapterRefs.end());
        for (const auto& track : tracks_) {
            // A video track that another track refers to holds chapter pictures, so it is not
            // taken for the film.
            if (track.handler != chapterFourCC("vide") || std::find(refs.begin(), refs.end(), track.id) != refs.end()) continue;
            const char format[5] = {static_cast<char>(track.sampleEntry >> 24), static_cast<char>(track.sampleEntry >> 16),
                                    static_cast<char>(track.sampleEntry >> 8), static_cast<char>(track.sampleEntry), 0};
            const std::string name = format;
            const bool configured = name == "avc1" || name == "avc3" || name == "hvc1" || name == "hev1";
            // The first video track that isn't a chapter track decides. An unknown format ends the
            // search without trying the next track, and so does an avc or hevc format that has no
            // configuration. The picture formats "jpeg" and "png " need none.
            if (!configured && name != "jpeg" && name != "png ") return;
            if (configured && track.sampleConfiguration.empty()) return;
            const auto all = samples(track);
            std::vector<uint8_t> data;
            if (all.empty() || all.front().size > AVChapterReader::kMaxSampleBytes || !bytes(all.front().offset, all.front().size, data))
                return;
            result.firstVideoSample = AVChapterReader::Result::VideoSample{name, track.sampleConfiguration, std::move(data)};
            return;
        }
    }

    // A chapter picture that first shows at 30 s is stored from 0 with an empty edit of 30 s before it.
    // Only the leading empty edits and the first real edit's start matter for chapters.
    void parseEditList(const ChapterBox& box, ChapterTrack& track) {
        std::vector<uint8_t> head;
        if (box.length < 8 || !bytes(box.start, 1, head)) return;
        const bool v1 = head[0] == 1;
        uint64_t empty = 0;
        // `done` lives in the lambda from entry to entry, so entries after the first real edit are
        // ignored. An entry is 8 + 8 + 4 = 20 bytes in version 1 and 4 + 4 + 4 = 12 in version 0.
        // With 600 movie ticks a second, the entries (18000, -1) and (6000, 0) give 18000 empty
        // ticks, or 30 s, and a media start of 0.
        readTable(box, v1 ? 20 : 12, [&, done = false](const uint8_t* e) mutable {
            if (done) return;
            const uint64_t duration = v1 ? chapterBE64(e) : chapterBE32(e);
            // The 32-bit time goes through int32_t so that 0xFFFFFFFF widens to -1, the mark of an
            // empty edit, and not to 4294967295.
            const int64_t mediaTime = v1 ? static_cast<int64_t>(chapterBE64(e + 8)) : static_cast<int32_t>(chapterBE32(e + 4));
            if (mediaTime == -1) {
                // Stops at the maximum instead of wrapping. ticks() refuses so large a value, so
                // the times come out invalid rather than wrong.
                empty = duration > UINT64_MAX - empty ? UINT64_MAX : empty + duration;
                return;
            }
            track.mediaStart = std::max<int64_t>(mediaTime, 0);
            done = true;
        });
        track.emptyEditTicks = empty;
    }

    // A full box of `entrySize`-byte entries after a 32-bit count.
    template <class F>
    void readTable(const ChapterBox& box, size_t entrySize, F&& each) {
        std::vector<uint8_t> head;
        if (box.length < 8 || !bytes(box.start, 8, head)) return;
        uint64_t count = std::min<uint64_t>(chapterBE32(head.data() + 4), AVChapterReader::kMaxTableEntries);
        // The count in the file is cut to what the box can hold: a payload of 40 bytes has room
        // for (40 - 8) / 12 = 2 entries of 12 bytes, whatever it claims. The table is read as a
        // whole, so if that fails `each` is not called at all.
        count = std::min<uint64_t>(count, (box.length - 8) / entrySize);
        std::vector<uint8_t> table;
        if (!bytes(box.start + 8, static_cast<size_t>(count * entrySize), table)) return;
        for (size_t i = 0; i < count; ++i) each(table.data() + i * entrySize);
    }

    // Offsets, times and durations (in track ticks) of a track's samples, at most kMaxChapters.
    struct Sample {
        uint64_t offset;
        uint32_t size;
        uint64_t time;
        uint64_t duration;
    };
    // Joins four tables into one list: sizes, sample-to-chunk runs and chunk offsets give each
    // sample's place in the file, then stts gives its time. Missing sizes, chunks or runs give an
    // empty list.
    std::vector<Sample> samples(const ChapterTrack& track) {
        std::vector<Sample> out;
        const size_t count = std::min<size_t>(track.uniformSize ? track.sampleCount : track.sizes.size(), AVChapterReader::kMaxChapters);
        if (count == 0 || track.chunkOffsets.empty() || track.stsc.empty()) return out;
        // Chunk offsets of each sample, walking sample-to-chunk runs.
        size_t sample = 0;
        for (size_t run = 0; run < track.stsc.size() && sample < count; ++run) {
            const uint64_t firstChunk = std::get<0>(track.stsc[run]);
            const uint64_t perChunk = std::get<1>(track.stsc[run]);
            // A run lasts until the next run's first chunk, and the last run goes through the
            // final chunk. With 4 chunks and the runs (1, 3) and (3, 1), chunks 1 and 2 hold three
            // samples each and chunks 3 and 4 one each, 8 in all.
            const uint64_t lastChunk = run + 1 < track.stsc.size() ? std::get<0>(track.stsc[run + 1]) : track.chunkOffsets.size() + 1;
            // Chunk numbers start at 1, so a run from chunk 0 would index before the first offset.
            // Such a run is skipped, as is one that is empty or goes backwards.
            if (firstChunk == 0 || perChunk == 0 || lastChunk <= firstChunk) continue;
            for (uint64_t chunk = firstChunk; chunk < lastChunk && chunk <= track.chunkOffsets.size() && sample < count; ++chunk) {
                uint64_t offset = track.chunkOffsets[chunk - 1];
                for (uint64_t i = 0; i < perChunk && sample < count; ++i, ++sample) {
                    const uint32_t size = track.uniformSize ? track.uniformSize : track.sizes[sample];
                    out.push_back({offset, size, 0, 0});
                    // Samples lie back to back in a chunk: with a chunk at 1000 and sizes 50 and
                    // 70, they start at 1000 and 1050.
                    offset += size;
                }
            }
        }
        uint64_t time = 0;
        size_t i = 0;
        // Each stts entry gives one duration to the next n samples: (2, 1000) and (1, 500) make
        // the times 0, 1000 and 2000 with durations 1000, 1000 and 500.
        for (const auto& [n, delta] : track.stts) {
            for (uint32_t k = 0; k < n && i < out.size(); ++k, ++i) {
                out[i].time = time;
                out[i].duration = delta;
                time += delta;
            }
            if (i >= out.size()) break;
        }
        // Samples that stts doesn't reach have no time, so they are dropped.
        out.resize(i);
        return out;
    }

    // Where a sample of the track shows on the movie's timeline, following its edit list.
    CMTime presentationTime(const ChapterTrack& track, uint64_t sampleTime) const {
        // Media time counts from the first real edit's start, and a sample before that start shows
        // at 0. With a start of 500 and 1000 ticks a second, sample time 1500 gives 1 s; 30 s of
        // empty edits would move it to 31 s. The two parts have different timescales, so each
        // becomes a CMTime before they are added.
        const uint64_t start = static_cast<uint64_t>(track.mediaStart);
        const CMTime media = ticks(sampleTime > start ? sampleTime - start : 0, track.timescale);
        if (track.emptyEditTicks == 0 || movieTimescale_ == 0) return media;
        const CMTime offset = ticks(track.emptyEditTicks, movieTimescale_);
        if (!offset.isValid() || !media.isValid()) return kCMTimeInvalid;
        return CMTimeAdd(offset, media);
    }

    // The first track with the id wins, and nullptr means the reference leads nowhere. The pointer
    // goes into tracks_, so it may be used only once parsing has stopped adding tracks.
    const ChapterTrack* trackWithId(uint32_t id) const {
        for (const auto& t : tracks_)
            if (t.id == id) return &t;
        return nullptr;
    }

    // A text sample is a 16-bit length, that many bytes of text, then modifier boxes. A length
    // beyond the data is cut to what is there. Text without the big-endian byte order mark passes
    // through unchanged. `href` may be nullptr when the caller has no use for links.
    static std::string textOfSample(const std::vector<uint8_t>& data, std::string* href) {
        if (data.size() < 2) return {};
        const size_t length = std::min<size_t>(chapterBE16(data.data()), data.size() - 2);
        std::string text(reinterpret_cast<const char*>(data.data() + 2), length);
        if (text.size() >= 2 && static_cast<uint8_t>(text[0]) == 0xFE && static_cast<uint8_t>(text[1]) == 0xFF) {
            // UTF-16 big-endian: kept to its basic-plane characters.
            std::string utf8;
            for (size_t i = 2; i + 1 < text.size(); i += 2) {
                const uint32_t c = (static_cast<uint8_t>(text[i]) << 8) | static_cast<uint8_t>(text[i + 1]);
                // Surrogate halves are dropped, so a character outside the basic plane vanishes
                // from the text.
                if (c >= 0xD800 && c < 0xE000) continue;
                if (c < 0x80) utf8 += static_cast<char>(c);
                else if (c < 0x800) {
                    // Two bytes for code points below 0x800: U+00E9 becomes 0xC3 0xA9. The branch
                    // below makes three for the rest: U+3042 becomes 0xE3 0x81 0x82.
                    utf8 += static_cast<char>(0xC0 | (c >> 6));
                    utf8 += static_cast<char>(0x80 | (c & 0x3F));
                } else {
                    utf8 += static_cast<char>(0xE0 | (c >> 12));
                    utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                    utf8 += static_cast<char>(0x80 | (c & 0x3F));
                }
            }
            text = std::move(utf8);
        }
        // Modifier boxes follow the text: a link is an "href" box.
        size_t at = 2 + length;
        while (at + 8 <= data.size()) {
            const uint32_t size = chapterBE32(data.data() + at);
            const uint32_t type = chapterBE32(data.data() + at + 4);
            // A size below the 8-byte header ends the walk; a size of 0 would otherwise loop here
            // for ever.
            if (size < 8 || size > data.size() - at) break;
            if (type == chapterFourCC("href") && size >= 8 + 5) {
                const uint8_t* p = data.data() + at + 8;
                // Two 16-bit text positions come first, so the one-byte address length is at 4 and
                // the address starts at 5. That is also why the box must have 8 + 5 bytes at
                // least.
                const size_t urlLength = p[4];
                if (urlLength <= size - 8 - 5 && href) *href = std::string(reinterpret_cast<const char*>(p + 5), urlLength);
            }
            at += size;
        }
        return text;
    }

    static std::string chapterLocaleOf(const ChapterTrack& track) { return AVChapterReader::localeForLanguageCode(track.language); }

    CMTime ticks(uint64_t value, uint32_t timescale) const {
        // CMTimeMake takes signed numbers, so a value above INT64_MAX would turn negative. That
        // and a zero timescale give an invalid time.
        if (timescale == 0 || value > static_cast<uint64_t>(INT64_MAX)) return kCMTimeInvalid;
        return CMTimeMake(static_cast<CMTimeValue>(value), static_cast<CMTimeScale>(std::min<uint32_t>(timescale, INT32_MAX)));
    }

    // Every chapter text track referred to gives its titles in its own language (one locale each,
    // the first track's locale first); the chapter pictures join the chapter they start in, in
    // every language.
    void buildFromTracks(AVChapterReader::Result& result) {
        // Each id is kept once, in the order first met, because several tracks may refer to the
        // same chapter track. This order also decides which language comes first.
        std::vector<uint32_t> refs;
        for (const auto& t : tracks_)
            for (uint32_t r : t.chapterRefs)
                if (std::find(refs.begin(), refs.end(), r) == refs.end()) refs.push_back(r);
        std::vector<const ChapterTrack*> texts;
        const ChapterTrack* pictures = nullptr;
        for (uint32_t r : refs) {
            const ChapterTrack* t = trackWithId(r);
            if (!t) continue;
            if (t->handler == chapterFourCC("text") || t->handler == chapterFourCC("sbtl")) texts.push_back(t);
            else if (!pictures && t->handler == chapterFourCC("vide")) pictures = t;
        }
        std::vector<uint8_t> data;
        for (const ChapterTrack* text : texts) {
            std::string locale = chapterLocaleOf(*text);
            // A chapter track without a language counts as English, so it clashes with one marked
            // "eng" and only the first that gives chapters is used.
            if (locale.empty()) locale = "en";
            // Two tracks of one language: the first one's titles stand.
            if (std::find(result.locales.begin(), result.locales.end(), locale) != result.locales.end()) continue;
            const size_t before = result.groups.size();
            for (const auto& s : samples(*text)) {
                // The limit counts the chapters of all languages together, since their groups
                // share one list.
                if (result.groups.size() >= AVChapterReader::kMaxChapters) break;
                if (s.size > AVChapterReader::kMaxSampleBytes || !bytes(s.offset, s.size, data)) continue;
                std::string href;
                const std::string title = textOfSample(data, &href);
                AVTimedMetadataGroup group;
                group.timeRange = CMTimeRangeMake(presentationTime(*text, s.time), ticks(s.duration, text->timescale));
                auto item = std::make_shared<AVMetadataItem>();
                item->commonKey = AVMetadataCommonKeyTitle;
                item->identifier = AVMetadataCommonIdentifierTitle;
                item->locale = locale;
                item->extendedLanguageTag = locale;
                item->value = Value(title);
                if (!href.empty()) item->extraAttributes[AVMetadataExtraAttributeHREFKey] = href;
                item->time = group.timeRange.start;
                item->duration = group.timeRange.duration;
                group.items.push_back(item);
                result.groups.push_back(std::move(group));
            }
            // The locale is listed only if the track gave a chapter. A track with no readable
            // sample thus leaves its language open to a later one.
            if (result.groups.size() > before) result.locales.push_back(locale);
        }
        // Pictures only ever join existing chapters, so without any there is no reason to read
        // them.
        if (!pictures || result.groups.empty()) return;
        for (const auto& s : samples(*pictures)) {
            if (s.size > AVChapterReader::kMaxSampleBytes || !bytes(s.offset, s.size, data)) continue;
            const CMTime start = presentationTime(*pictures, s.time);
            auto item = std::make_shared<AVMetadataItem>();
            item->commonKey = AVMetadataCommonKeyArtwork;
            item->value = Value(Value::Data(data));
            item->time = start;
            item->duration = ticks(s.duration, pictures->timescale);
            // All languages share the one picture item. A time range excludes its end, so a
            // picture at 60 s joins the chapter that starts at 60 s and not the one that ends
            // there.
            for (auto& group : result.groups)
                if (CMTimeRangeContainsTime(group.timeRange, start)) group.items.push_back(item);
        }
    }

    void buildSubtitles(AVChapterReader::Result& result) {
        std::vector<uint32_t> refs;
        for (const auto& t : tracks_) refs.insert(refs.end(), t.chapterRefs.begin(), t.chapterRefs.end());
        std::vector<uint8_t> data;
        for (const auto& track : tracks_) {
            if (track.handler != chapterFourCC("text") && track.handler != chapterFourCC("sbtl")) continue;
            // A text track that some track refers to holds chapters, and buildFromTracks deals
            // with those. The other text tracks are taken as subtitles.
            if (std::find(refs.begin(), refs.end(), track.id) != refs.end()) continue;
            if (result.subtitles.size() >= AVChapterReader::kMaxSubtitleTracks) break;
            AVChapterReader::SubtitleTrack subtitles;
            subtitles.trackID = track.id;
            // Stays empty for a track without a language; unlike chapters, subtitles get no "en"
            // in its place.
            subtitles.locale = chapterLocaleOf(track);
            for (const auto& s : samples(track)) {
                if (s.size > AVChapterReader::kMaxSampleBytes || !bytes(s.offset, s.size, data)) continue;
                const std::string line = textOfSample(data, nullptr);
                if (line.empty()) continue;  // a gap between lines
                AVTimedMetadataGroup cue;
                cue.timeRange = CMTimeRangeMake(presentationTime(track, s.time), ticks(s.duration, track.timescale));
                auto item = std::make_shared<AVMetadataItem>();
                item->commonKey = AVMetadataCommonKeyTitle;
                item->locale = subtitles.locale;
                item->value = Value(line);
                item->time = cue.timeRange.start;
                item->duration = cue.timeRange.duration;
                cue.items.push_back(item);
                subtitles.cues.push_back(std::move(cue));
            }
            // Added even when no cue could be read, so the track itself still shows up in the
            // result.
            result.subtitles.push_back(std::move(subtitles));
        }
    }

    void buildFromChapterList(AVChapterReader::Result& result) {
        const auto& p = chapterList_;
        if (p.size() < 5) return;
        // Version and flags take 4 bytes, and version 1 has 4 more before the one-byte count.
        size_t at = 4 + (p[0] == 1 ? 4 : 0);
        if (at >= p.size()) return;
        const size_t count = p[at++];
        struct Entry {
            uint64_t start;
            std::string title;
        };
        std::vector<Entry> entries;
        // An entry is an 8-byte start, a one-byte title length and the title. The loop test covers
        // the 9 fixed bytes and the test on `length` the title, so a list cut short keeps the
        // entries before the cut.
        for (size_t i = 0; i < count && at + 9 <= p.size(); ++i) {
            const uint64_t start = chapterBE64(p.data() + at);  // 100-nanosecond units
            const size_t length = p[at + 8];
            at += 9;
            if (length > p.size() - at) break;
            entries.push_back({start, std::string(reinterpret_cast<const char*>(p.data() + at), length)});
            at += length;
        }
        if (entries.empty()) return;
        // The list gives starts only: each chapter runs to the next (the last to the movie's end).
        uint64_t movieEnd = 0;
        for (const auto& t : tracks_)
            if (t.timescale) movieEnd = std::max<uint64_t>(movieEnd, t.duration / t.timescale * 10000000ull);
        result.locales.push_back("en");
        for (size_t i = 0; i < entries.size(); ++i) {
            const uint64_t start = entries[i].start;
            // With starts of 0 and 600000000, the first chapter runs from 0 to 60 s. The last one
            // ends at the movie's end, or has no length if that isn't later than its start.
            const uint64_t end = i + 1 < entries.size() ? entries[i + 1].start : std::max(movieEnd, start);
            // The subtraction below is unsigned, so a chapter that starts after the next one would
            // get a huge length. It is left out, and the entries after it are still used.
            if (end < start || start > static_cast<uint64_t>(INT64_MAX)) continue;
            AVTimedMetadataGroup group;
            group.timeRange = CMTimeRangeMake(ticks(start, 10000000), ticks(end - start, 10000000));
            auto item = std::make_shared<AVMetadataItem>();
            item->commonKey = AVMetadataCommonKeyTitle;
            item->identifier = AVMetadataCommonIdentifierTitle;
            item->locale = "en";
            item->value = Value(entries[i].title);
            item->time = group.timeRange.start;
            item->duration = group.timeRange.duration;
            group.items.push_back(item);
            result.groups.push_back(std::move(group));
        }
    }

    const AVChapterReader::ReadAt& readAt_;
    const uint64_t size_;
    std::vector<ChapterTrack> tracks_;
    std::vector<uint8_t> chapterList_;
    // Ticks a second for the empty edits, which count in movie time and not in track time. While
    // it is 0, presentationTime leaves them out.
    uint32_t movieTimescale_ = 0;
    std::string title_;
    std::vector<uint8_t> cover_;
};

}  // namespace

AVChapterReader::Result AVChapterReader::read(const ReadAt& readAt, uint64_t fileSize) {
    return ChapterParser(readAt, fileSize).run();
}

AVChapterReader::Result AVChapterReader::readData(const uint8_t* bytes, size_t size) {
    // The lambda keeps only the pointer, so `bytes` must stay valid until readData returns. The
    // result holds copies made through `out`.
    ReadAt readAt = [bytes, size](uint64_t offset, size_t length, std::vector<uint8_t>& out) {
        if (offset > size || length > size - offset) return false;
        out.assign(bytes + offset, bytes + offset + length);
        return true;
    };
    return read(readAt, size);
}

AVChapterReader::Result AVChapterReader::readURL(const std::string& url) {
    auto nsurl = NSURL::URLWithString(url);
    if (!nsurl) return {};
    if (nsurl->isFileURL()) {
        // A regular file of any size, opened without blocking and read through the descriptor that
        // was checked: a pipe put at the name meanwhile is never waited on. Only the boxes the
        // chapters need are read, within the reader's bounds.
        const RegularFile file = RegularFile::open(nsurl->path(), std::numeric_limits<uint64_t>::max());
        if (!file.isOpen() || file.size() == 0) return {};
        ReadAt readAt = [&file](uint64_t offset, size_t length, std::vector<uint8_t>& out) {
            out.resize(length);
            // One read may give fewer bytes than asked for, so it goes on until the range is full.
            // An error or the end of the file fails the whole range, and the parser then passes
            // over that box or sample.
            for (size_t done = 0; done < length;) {
                const ssize_t n = file.read(offset + done, out.data() + done, length - done);
                if (n <= 0) return false;
                done += static_cast<size_t>(n);
            }
            return true;
        };
        return read(readAt, file.size());
    }
    const auto scheme = nsurl->scheme().value_or("");
    if (scheme != "http" && scheme != "https") return {};
    auto request = NSMutableURLRequest::requestWithURL(nsurl);
    // The last position in a Range header is included, hence the - 1.
    request->setValue_forHTTPHeaderField("bytes=0-" + std::to_string(kMaxDownloadBytes - 1), "Range");
    std::shared_ptr<NSURLResponse> response;
    NSError error;
    auto data = NSURLConnection::sendSynchronousRequest_returningResponse_error(*request, &response, &error);
    auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
    // 206 answers the range; 200 comes from a server that ignores it and sends everything.
    if (!data || !http || (http->statusCode() != 200 && http->statusCode() != 206)) return {};
    // The downloaded length stands in for the file size, so a box that runs past it ends the walk.
    // A movie whose moov box lies beyond the downloaded part therefore gives an empty result.
    return readData(data->data(), data->size());
}

std::string AVChapterReader::localeForLanguageCode(const std::string& code) {
    // Both three-letter forms of a language lead to one short code, as "deu" and "ger" do to "de",
    // which lets buildFromTracks notice two tracks of the same language. A code not listed comes
    // back unchanged. The map is built once and never freed.
    static const auto& kChapterLanguages = *new std::map<std::string, std::string>{
        {"eng", "en"}, {"fra", "fr"}, {"fre", "fr"}, {"deu", "de"}, {"ger", "de"}, {"spa", "es"}, {"ita", "it"},
        {"jpn", "ja"}, {"zho", "zh"}, {"chi", "zh"}, {"nld", "nl"}, {"dut", "nl"}, {"por", "pt"}, {"rus", "ru"},
        {"swe", "sv"}, {"dan", "da"}, {"nor", "no"}, {"fin", "fi"}, {"pol", "pl"}, {"kor", "ko"}};
    if (code.empty() || code == "und") return {};
    auto it = kChapterLanguages.find(code);
    return it == kChapterLanguages.end() ? code : it->second;
}
