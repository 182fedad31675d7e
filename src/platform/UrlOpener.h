#pragma once

#include <QUrl>

// Hands an address to the desktop's default handler (the web browser).
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void open(const QUrl &url) = 0;
};

class QtUrlOpener final : public UrlOpener {
public:
    void open(const QUrl &url) override;
};
