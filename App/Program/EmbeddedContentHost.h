#pragma once

#include <memory>
#include <string>

class ContentHostServer;

// The sample content host started inside the program on a free loopback port, for a first run that
// shows movies with no set-up. Serves until destroyed.
class EmbeddedContentHost {
public:
    // nullptr, with the reason, when the host cannot be made or bound.
    static std::unique_ptr<EmbeddedContentHost> start(std::string* error);
    ~EmbeddedContentHost();

    // "http://127.0.0.1:<port>"
    std::string baseURL() const;

private:
    explicit EmbeddedContentHost(std::unique_ptr<ContentHostServer> server);
    std::unique_ptr<ContentHostServer> server_;
};
