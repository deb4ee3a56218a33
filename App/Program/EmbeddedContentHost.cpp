#include "EmbeddedContentHost.h"

#include "ContentHost/ContentHostServer.h"

EmbeddedContentHost::EmbeddedContentHost(std::unique_ptr<ContentHostServer> server) : server_(std::move(server)) {}

EmbeddedContentHost::~EmbeddedContentHost() {
    if (server_) server_->stop();
}

std::unique_ptr<EmbeddedContentHost> EmbeddedContentHost::start(std::string* error) {
    ContentHostOptions options;
    options.port = 0;
    options.root = ContentHostOptions::defaultRoot();
    // The program's own requests are not worth a line each on the terminal.
    auto server = ContentHostServer::create(options, error, [](const std::string&) {});
    if (!server || !server->bind(error)) return nullptr;
    server->start();
    return std::unique_ptr<EmbeddedContentHost>(new EmbeddedContentHost(std::move(server)));
}

std::string EmbeddedContentHost::baseURL() const { return server_->baseURL(); }
