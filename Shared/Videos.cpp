/*
 * Holds up to five URLs of one trailer and picks one by connection and screen. Each factory fills
 * three of them and leaves the rest null, and the choice relies on those nulls to tell the two
 * shapes apart.
 */
#include "Videos.h"

#include "Networking/QVXReachability.h"
#include "ObjC/ObjCClass.h"
#include "Utilities/QVDevicePredicates.h"

OBJC_REGISTER_CLASS(Videos, NSObject);

std::shared_ptr<Videos> Videos::initWithHD_sd_low(std::shared_ptr<NSURL> hd, std::shared_ptr<NSURL> sd,
                                                  std::shared_ptr<NSURL> low) {
    auto v = std::make_shared<Videos>();
    v->hdURL_ = std::move(hd);
    v->sdURL_ = std::move(sd);
    v->lowURL_ = std::move(low);
    return v;
}

std::shared_ptr<Videos> Videos::initWithWifiUrl_otaURL_hdURL(std::shared_ptr<NSURL> wifi, std::shared_ptr<NSURL> ota,
                                                             std::shared_ptr<NSURL> hd) {
    auto v = std::make_shared<Videos>();
    v->wifiURL_ = std::move(wifi);
    v->otaURL_ = std::move(ota);
    v->hdURL_ = std::move(hd);
    return v;
}

std::shared_ptr<NSURL> Videos::videoURLForCurrentConnectionType() const {
    const auto reachability = QVXReachability::reachabilityForInternetConnection();
    // A missing reachability object counts as not being on Wi-Fi, which leads to the lighter
    // files.
    const bool onWiFi = reachability && reachability->currentReachabilityStatus() == QVXReachableViaWiFi;
    return videoURLForConnection(onWiFi);
}

std::shared_ptr<NSURL> Videos::videoURLForConnection(bool onWiFi) const {
    if (onWiFi && wifiURL_) return wifiURL_;
    // A cellular file settles the choice here on either network, so the screen checks below matter
    // only when otaURL_ is null.
    if (otaURL_) return otaURL_;
    const bool retina = isRetina();
    const bool phone = isPhone();
    if (phone && !retina) return onWiFi && sdURL_ ? sdURL_ : lowestQuailityURL();
    // HD needs all four conditions; a retina phone of another width gets sdURL_ even on Wi-Fi, and
    // that may be null.
    if (retina && (!phone || isZ73Width()) && onWiFi && hdURL_) return hdURL_;
    return sdURL_;
}

std::shared_ptr<NSURL> Videos::highestQuailityURL() const {
    // The list holds pointers to the members, so no shared_ptr is copied until one is returned.
    for (const auto* url : {&hdURL_, &wifiURL_, &sdURL_, &otaURL_, &lowURL_}) {
        if (*url) return *url;
    }
    return nullptr;
}

std::shared_ptr<NSURL> Videos::lowestQuailityURL() const {
    for (const auto* url : {&lowURL_, &otaURL_, &sdURL_, &wifiURL_, &hdURL_}) {
        if (*url) return *url;
    }
    return nullptr;
}
