#include "integrations/qt/bmp_image_handler.h"

#include <QtCore/QFileDevice>
#include <QtCore/QLoggingCategory>
#include <QtCore/QVariant>
#include <QtGui/QImageReader>
#include <algorithm>
#include <cctype>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "runtime/door/failure.h"
#include "runtime/door/reading.h"
#include "runtime/door/shared_module.h"
#include "translator/format/bmp_constants.h"

namespace bmpqt {
namespace {

// Qt gives an image handler no error text of its own: a refusal is told as
// Qt's handlers tell theirs, as a warning, which programs may filter by this
// category.
Q_LOGGING_CATEGORY(lcBmp, "bmptranslator.imageformat")

using File = std::span<const uint8_t>;

// The module for every door call, loaded on the first and kept for the life
// of the process (Qt keeps its plugins loaded too). Installed, the plugin
// lies in <libdir>/qtN/plugins/imageformats, three folders below the library
// folder that holds the module; the build lays its plugins out the same way.
bool LoadModule(bmpt_error* error) {
    if (zefrt::door::Failure f = zefrt::door::LoadSharedModuleForPlugin({"../../.."})) {
        f.CopyTo(error);
        return false;
    }
    return true;
}

// One of the door's sentences, capitalised with its full stop, after the
// name of the file where the device is one.
void Report(const QIODevice* device, const std::string& reason) {
    std::string sentence = reason.empty() ? std::string("the file cannot be read") : reason;
    sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
    const auto* file = qobject_cast<const QFileDevice*>(device);
    if (file && !file->fileName().isEmpty()) {
        const std::string name = zefrt::door::ShowName(file->fileName().toStdString());
        qCWarning(lcBmp, "%s: %s.", name.c_str(), sentence.c_str());
    } else {
        qCWarning(lcBmp, "%s.", sentence.c_str());
    }
}

bool Failed(const QIODevice* device, const bmpt_error& error) {
    Report(device, error.reason);
    return false;
}

// The headers' facts from the bytes ahead on `device`, peeked in growing
// pieces while they end inside the headers; BMPT_NEED_MORE where the device
// itself ends there.
int ProbeAhead(QIODevice* device, bmpt_info* info, bmpt_error* error) {
    constexpr qint64 kMostPeeked = qint64(1) << 20;
    for (qint64 n = 4096;; n *= 16) {
        const QByteArray head = device->peek(n);
        const int probed = bmpt_probe(head.constData(), size_t(head.size()), nullptr, info, error);
        if (probed != BMPT_NEED_MORE || head.size() < n || n >= kMostPeeked) return probed;
    }
}

QImage::Format FormatOf(int32_t layout) {
    switch (layout) {
        case BMPT_LAYOUT_INDEXED:
            return QImage::Format_Indexed8;
        case BMPT_LAYOUT_RGBA:
            return QImage::Format_RGBA8888;
        default:
            return QImage::Format_RGB888;
    }
}

bool RunLength(const bmpt_info& info) {
    return info.compression == kCompressionRle8 || info.compression == kCompressionRle4;
}

// Reads `file` row by row into nothing, for a file that cannot have brought
// a row: false with why it cannot be read, and no image memory taken.
bool Readable(File file, bmpt_error* error) {
    const bmpt_row_sink nothing{nullptr, nullptr, [](void*, int32_t, const uint8_t*) { return 0; }};
    const bmpt_input input{nullptr, file.data(), file.size()};
    return bmpt_read_rows(&input, BMPT_LAYOUT_RGB, BMPT_ORDER_STORED, &nothing, nullptr, error) ==
           BMPT_OK;
}

// A QImage for the file, within Qt's allocation limit (Qt 6) before any
// memory is taken; false with the reason otherwise.
bool Allocate(const bmpt_info& info, QImage* image, bmpt_error* error) {
    const QSize size(info.width, info.height);
    const QImage::Format format = FormatOf(info.layout);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const uint64_t bytes =
        (zefrt::door::LayoutRowBytes(info.width, info.layout) + 3) / 4 * 4 * uint64_t(info.height);
    const int limit = QImageReader::allocationLimit();  // MiB, 0 for none
    if (limit > 0 && bytes > uint64_t(limit) << 20) {
        zefrt::door::Failure{kOk, BMPT_ERROR_REFUSED,
                             "the image needs " + zefrt::door::Thousands((bytes + 0xFFFFF) >> 20) +
                                 " MiB, more than the " + zefrt::door::Thousands(uint64_t(limit)) +
                                 " MiB that Qt lets an image reader take"}
            .CopyTo(error);
        return false;
    }
    if (QImageIOHandler::allocateImage(size, format, image)) return true;
#else
    *image = QImage(size, format);
    if (!image->isNull()) return true;
#endif
    zefrt::door::NoMemory().CopyTo(error);
    return false;
}

// Sets rows [from, to) to 0.
void ClearRows(QImage& image, int from, int to) {
    for (int y = from; y < to; ++y) std::fill_n(image.scanLine(y), image.bytesPerLine(), 0);
}

int DotsPerMetre(int32_t dpi) {
    return qRound(dpi / 0.0254);
}

// 72 where the image has no resolution.
int32_t DotsPerInch(int dotsPerMetre) {
    return dotsPerMetre > 0 ? std::max(1, qRound(dotsPerMetre * 0.0254)) : 72;
}

// The image in a layout the door writes: palette images as their indices
// and colour table (at 32 bits, which keep alpha, as RGBA), RGBA where 32
// bits keep its alpha, else RGB. Images already so are not copied.
QImage Writable(const QImage& source, int32_t depth) {
    const QImage::Format f = source.format();
    const bool palette =
        f == QImage::Format_Indexed8 || f == QImage::Format_Mono || f == QImage::Format_MonoLSB;
    if (depth != BMPT_DEPTH_32 && palette && source.colorCount() > 0)
        return source.convertToFormat(QImage::Format_Indexed8);
    if (depth == BMPT_DEPTH_32 && source.hasAlphaChannel())
        return source.convertToFormat(QImage::Format_RGBA8888);
    return source.convertToFormat(QImage::Format_RGB888);
}

struct FreeBytes {
    void operator()(uint8_t* bytes) const { bmpt_free(bytes); }
};

// The door's names of its depths, as subtypes.
QList<QByteArray> SubTypes() {
    QList<QByteArray> names;
    for (int32_t d = 0; const char* name = bmpt_depth_name(d); ++d) names.append(name);
    return names;
}

}  // namespace

// The signature alone: Qt hands a file whose handler cannot read it to the
// next handler, its own BMP handler among them, so a BMP file the door
// refuses must stay here to be refused with the door's sentence.
bool BmpImageHandler::CanRead(QIODevice* device) {
    return device && device->peek(2) == "BM";
}

bool BmpImageHandler::canRead() const {
    if (!CanRead(device())) return false;
    setFormat("bmp");
    return true;
}

bool BmpImageHandler::Headers(bmpt_info* info) const {
    if (headers_ == 0 && device())
        headers_ = ProbeAhead(device(), &info_, nullptr) == BMPT_OK ? 1 : -1;
    *info = info_;
    return headers_ == 1;
}

bool BmpImageHandler::read(QImage* out) {
    bmpt_error e{};
    if (!device()) return false;
    if (!LoadModule(&e)) return Failed(device(), e);
    const QByteArray bytes = device()->readAll();
    const File file(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    bmpt_info info{};
    const int probed = bmpt_probe(file.data(), file.size(), nullptr, &info, &e);
    if (probed == BMPT_NEED_MORE) {
        Readable(file, &e);  // the door's sentence for headers cut short
        return Failed(device(), e);
    }
    if (probed != BMPT_OK) return Failed(device(), e);
    info_ = info;
    headers_ = 1;
    if (info.width == 0 || info.height == 0) {
        Report(device(), "the image has no rows or no columns, and a QImage needs a pixel");
        return false;
    }

    // A tiny file may claim a huge image: until a row can have come, the
    // door judges the file without image memory. Uncompressed rows that stop
    // short are decoded as a file of their own claiming the rows it holds,
    // and the reason for the whole is kept.
    const bool runLength = RunLength(info);
    const uint64_t rowBytes = (uint64_t(info.width) * info.bits + 31) / 32 * 4;
    const uint64_t firstRowEnd = info.data_offset + (runLength ? 2 : rowBytes);
    if (file.size() < firstRowEnd && !Readable(file, &e)) return Failed(device(), e);
    int32_t rows = info.height;
    std::vector<uint8_t> claimed;
    bmpt_error cut{};
    if (!runLength && file.size() < info.data_offset + rowBytes * uint64_t(info.height) &&
        !Readable(file, &cut)) {
        if (cut.kind != BMPT_ERROR_CUT_SHORT) return Failed(device(), cut);
        rows = int32_t((file.size() - info.data_offset) / rowBytes);
        claimed.assign(file.begin(), file.end());
        zefrt::door::ClaimStoredRows(claimed.data(), info, rows);
    }

    QImage image;
    if (!Allocate(info, &image, &e)) return Failed(device(), e);
    const int firstRow = info.top_down ? 0 : info.height - rows;
    // Rows the file never delivers stay 0. Which rows a run-length stream
    // that ends early has filled is not known, so its image starts so
    // throughout.
    if (runLength) {
        image.fill(0);
    } else {
        ClearRows(image, 0, firstRow);
        ClearRows(image, firstRow + rows, info.height);
    }
    const uint64_t stride = uint64_t(image.bytesPerLine());
    const uint64_t skipped = stride * uint64_t(firstRow);
    bmpt_image decoded{};
    decoded.layout = info.layout;
    decoded.stride = stride;
    decoded.pixels = image.bits() + skipped;
    const bmpt_input input = claimed.empty() ? bmpt_input{nullptr, file.data(), file.size()}
                                             : bmpt_input{nullptr, claimed.data(), claimed.size()};
    const bool whole = bmpt_read_into(&input, &decoded, uint64_t(image.sizeInBytes()) - skipped,
                                      nullptr, &e) == BMPT_OK;
    // The read fills in the size as the image begins.
    const bool begun = decoded.width > 0;
    const bool partial =
        whole ? rows < info.height : runLength && begun && e.kind == BMPT_ERROR_CUT_SHORT;
    if (!whole && !partial) return Failed(device(), e);

    if (info.layout == BMPT_LAYOUT_INDEXED) {
        // A file may use indices past its colour table; the door reads them
        // as black, and Qt must find an entry for every index.
        QVector<QRgb> table(std::max(decoded.palette_count, int32_t(1) << std::min(info.bits, 8u)),
                            qRgb(0, 0, 0));
        for (int32_t i = 0; i < decoded.palette_count; ++i) {
            const bmpt_colour& c = decoded.palette[i];
            table[i] = qRgba(c.r, c.g, c.b, c.a);
        }
        image.setColorTable(table);
    }
    image.setDotsPerMeterX(DotsPerMetre(decoded.x_dpi));
    image.setDotsPerMeterY(DotsPerMetre(decoded.y_dpi));
    *out = image;
    // A file cut short gives the rows it holds, for those who ask for the
    // image all the same, and fails.
    if (partial) return Failed(device(), whole ? cut : e);
    return true;
}

bool BmpImageHandler::write(const QImage& source) {
    bmpt_error e{};
    if (!device()) return false;
    int32_t depth = source.hasAlphaChannel() ? BMPT_DEPTH_32 : BMPT_DEPTH_24;
    if (!subType_.isEmpty() && (depth = bmpt_depth_from_name(subType_.constData())) < 0) {
        const QList<QByteArray> names = SubTypes();
        Report(device(), "the subtype \"" + subType_.toStdString() + "\" is not one of " +
                             names.mid(0, names.size() - 1).join(", ").toStdString() + " and " +
                             names.last().toStdString());
        return false;
    }
    if (!LoadModule(&e)) return Failed(device(), e);
    const QImage image = Writable(source, depth);
    if (image.isNull() && !source.isNull()) {
        zefrt::door::NoMemory().CopyTo(&e);
        return Failed(device(), e);
    }
    bmpt_image d{};
    d.width = image.width();
    d.height = image.height();
    d.layout = image.format() == QImage::Format_Indexed8   ? BMPT_LAYOUT_INDEXED
               : image.format() == QImage::Format_RGBA8888 ? BMPT_LAYOUT_RGBA
                                                           : BMPT_LAYOUT_RGB;
    d.stride = uint64_t(image.bytesPerLine());
    // Only read by the write.
    d.pixels = const_cast<uint8_t*>(image.constBits());
    if (d.layout == BMPT_LAYOUT_INDEXED) {
        const QVector<QRgb> table = image.colorTable();
        d.palette_count = int32_t(std::min<qsizetype>(table.size(), 256));
        for (int32_t i = 0; i < d.palette_count; ++i) {
            const QRgb c = table[i];
            d.palette[i] = {uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c)),
                            uint8_t(qAlpha(c))};
        }
    }
    d.x_dpi = DotsPerInch(image.dotsPerMeterX());
    d.y_dpi = DotsPerInch(image.dotsPerMeterY());
    uint8_t* bytes = nullptr;
    size_t count = 0;
    if (bmpt_write_memory(&d, depth, nullptr, &bytes, &count, &e) != BMPT_OK)
        return Failed(device(), e);
    const std::unique_ptr<uint8_t, FreeBytes> owned(bytes);
    if (device()->write(reinterpret_cast<const char*>(bytes), qint64(count)) != qint64(count)) {
        Report(device(),
               "the BMP file could not be written: " + device()->errorString().toStdString());
        return false;
    }
    return true;
}

QVariant BmpImageHandler::option(ImageOption option) const {
    bmpt_info info{};
    switch (option) {
        case Size:
            return Headers(&info) ? QVariant(QSize(info.width, info.height)) : QVariant();
        case ImageFormat:
            return Headers(&info) ? QVariant(int(FormatOf(info.layout))) : QVariant();
        case SubType:
            return subType_;
        case SupportedSubTypes:
            return QVariant::fromValue(SubTypes());
        default:
            return {};
    }
}

void BmpImageHandler::setOption(ImageOption option, const QVariant& value) {
    if (option == SubType) subType_ = value.toByteArray().toLower();
}

bool BmpImageHandler::supportsOption(ImageOption option) const {
    return option == Size || option == ImageFormat || option == SubType ||
           option == SupportedSubTypes;
}

}  // namespace bmpqt
