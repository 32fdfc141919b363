// Qt's image handler for BMP files, on the one door: canRead from the
// signature, the size and format from the probe of the headers, read
// straight into a QImage of the file's own kind (indices with their colour
// table, RGB, or RGBA where the file has alpha), and write at the subtype
// asked for (8, 8rle, 16, 24, 32).
// Every door call holds the door's lock, so worker threads may read at once.
#pragma once

#include <bmptranslator/bmpt.h>

#include <QtGui/QImage>
#include <QtGui/QImageIOHandler>

namespace bmpqt {

class BmpImageHandler final : public QImageIOHandler {
  public:
    bool canRead() const override;
    bool read(QImage* image) override;
    bool write(const QImage& image) override;
    QVariant option(ImageOption option) const override;
    void setOption(ImageOption option, const QVariant& value) override;
    bool supportsOption(ImageOption option) const override;

    // Whether the bytes ahead on `device` begin a BMP file; nothing is consumed.
    static bool CanRead(QIODevice* device);

  private:
    // The headers' facts from the bytes ahead, probed once; false when they
    // are not a BMP file the door reads.
    bool Headers(bmpt_info* info) const;

    mutable int headers_ = 0;  // 0: not probed; 1: `info_` holds them; -1: refused
    mutable bmpt_info info_{};
    QByteArray subType_;
};

}  // namespace bmpqt
