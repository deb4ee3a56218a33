#include "PostersBuilder.h"

#include <array>
#include <span>
#include <string>
#include <utility>

#include "Builder.h"
#include "System/PerThread.h"

std::shared_ptr<Posters> PostersBuilder::build(ValueView dictionary) {
    auto posters = std::make_shared<Posters>();
    // Links only: their URLs are made when a screen first asks for that size. The links are gathered
    // on a text the thread keeps and handed over together, so a movie's posters take one block for
    // their four links instead of one each.
    MB_PER_THREAD(thread_local std::string gathered;)
    gathered.clear();
    std::array<Posters::LinkPiece, 4> pieces;
    size_t count = 0;
    for (const auto& [size, key] : {std::pair{PosterSizeSource, "source_poster"}, std::pair{PosterSizeExtraLarge, "xlarge_poster"},
                                    std::pair{PosterSizeLarge, "large_poster"}, std::pair{PosterSizePoster, "poster"}}) {
        const auto text = Builder::textFor(dictionary, key);
        if (!text) continue;
        const auto link = Builder::feedLinkView(*text);
        if (!link) continue;
        pieces[count++] = {size, static_cast<uint32_t>(gathered.size()), static_cast<uint32_t>(link->size())};
        gathered.append(*link);
    }
    if (count > 0) posters->setPosterLinks(gathered, std::span(pieces.data(), count));
    return posters;
}

std::shared_ptr<NSURL> PostersBuilder::urlFromData_forKey(const Value& dictionary, std::string_view key) {
    const auto text = Builder::textFor(dictionary, key);
    return text ? Builder::feedURL(*text) : nullptr;
}
