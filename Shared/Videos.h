#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSObject.h"
#include "Foundation/NSURL.h"

// The video files of one trailer, in the device shape (Wi-Fi, cellular, maybe HD) or the generic
// shape (HD, SD, low), and the choice of the file to play.
class Videos : public NSObject {
public:
    Videos() = default;
    static std::shared_ptr<Videos> initWithHD_sd_low(std::shared_ptr<NSURL> hd, std::shared_ptr<NSURL> sd,
                                                     std::shared_ptr<NSURL> low);
    static std::shared_ptr<Videos> initWithWifiUrl_otaURL_hdURL(std::shared_ptr<NSURL> wifi,
                                                                std::shared_ptr<NSURL> ota,
                                                                std::shared_ptr<NSURL> hd);

    const std::shared_ptr<NSURL>& hdURL() const { return hdURL_; }
    void setHdURL(std::shared_ptr<NSURL> v) { hdURL_ = std::move(v); }
    const std::shared_ptr<NSURL>& sdURL() const { return sdURL_; }
    void setSdURL(std::shared_ptr<NSURL> v) { sdURL_ = std::move(v); }
    const std::shared_ptr<NSURL>& lowURL() const { return lowURL_; }
    void setLowURL(std::shared_ptr<NSURL> v) { lowURL_ = std::move(v); }
    const std::shared_ptr<NSURL>& wifiURL() const { return wifiURL_; }
    void setWifiURL(std::shared_ptr<NSURL> v) { wifiURL_ = std::move(v); }
    const std::shared_ptr<NSURL>& otaURL() const { return otaURL_; }
    void setOtaURL(std::shared_ptr<NSURL> v) { otaURL_ = std::move(v); }
    const std::optional<std::string>& baseURLString() const { return baseURLString_; }
    void setBaseURLString(std::optional<std::string> v) { baseURLString_ = std::move(v); }

    // The file for the current network and screen (reads reachability and the device settings).
    std::shared_ptr<NSURL> videoURLForCurrentConnectionType() const;
    // The same choice for a given network (Wi-Fi or not), for callers that already know it.
    std::shared_ptr<NSURL> videoURLForConnection(bool onWiFi) const;
    std::shared_ptr<NSURL> highestQuailityURL() const;
    std::shared_ptr<NSURL> lowestQuailityURL() const;

private:
    std::shared_ptr<NSURL> hdURL_, sdURL_, lowURL_, wifiURL_, otaURL_;
    std::optional<std::string> baseURLString_;
};
