#include "ShareUtil.h"

#include "Movie.h"
#include "UIKit/UIActivityViewController.h"

std::shared_ptr<UIActivityViewController> ShareUtil::createActivityViewControllerWithMovie(const std::shared_ptr<Movie>& movie) {
    std::vector<Value> items;
    if (movie) {
        items.emplace_back(movie->title());
        if (movie->shareLink()) items.emplace_back(movie->shareLink()->absoluteString());
    }
    auto sheet = std::make_shared<UIActivityViewController>(std::move(items), std::vector<UIActivityRef>{});
    if (movie) sheet->setSubject(movie->title());
    return sheet;
}

void ShareUtil::loadShareImageForMovieAfterDelay(const std::shared_ptr<Movie>&) {}
