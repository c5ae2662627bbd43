// Tests choosing, saving and QR scanning of files with real files in a temporary home, while a
// fake stands in for the dialogs. Each test queues the answers the user would give, with an empty
// one meaning cancel, then waits for the picker's future and checks the result, the disk and the
// dialogs opened. QR images are generated on the spot with ZXing's writer and read back through
// the picker or directly through the reader. The define is a switch read by the ZXing headers, so
// it has to come before them.
#define ZX_USE_UTF8 1
#include "platform/picker.h"
#include "platform/qr_reader.h"

#include "support/fake_services.h"
#include "support/test_support.h"

#include "l10n/intl/locale.h"
#include "l10n/l10n.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <string>
#include <vector>

namespace tessarin {
namespace {

// A PNG holding one QR code of `text`, made with ZXing's writer.
void writeQrImage(const QString& path, const std::string& text) {
    // The margin of 4 modules is the blank border a QR code needs around it to be found.
    const ZXing::BitMatrix matrix = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(4).encode(text, 240, 240);
    QImage image(matrix.width(), matrix.height(), QImage::Format_Grayscale8);
    for (int y = 0; y < matrix.height(); ++y)
        for (int x = 0; x < matrix.width(); ++x) image.setPixel(x, y, matrix.get(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    // A failed assertion in a helper leaves the helper only; the calling test carries on, already
    // marked as failed.
    ASSERT_TRUE(image.save(path, "PNG"));
}

// Replaces an existing file but makes no folders, so callers create the parent first where it is
// needed.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that can't be opened reads as empty, so a check for absence has to use QFileInfo instead.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

template <typename T>
T await(QFuture<T> future) {
    // An EXPECT is used because the function returns a value, which rules out ASSERT. If the
    // future failed, result() rethrows its error into the test.
    EXPECT_TRUE(test::waitFor(future));
    return future.result();
}

// The error text a failed future carries.
template <typename T>
std::string failureOf(QFuture<T> future) {
    EXPECT_TRUE(test::waitFor(future));
    try {
        future.waitForFinished();
    } catch (const std::exception& e) {
        return e.what();
    }
    // Returned when the future succeeded. Callers compare against this marker to prove that an
    // error was raised at all.
    return "<no failure>";
}

class PickerTest : public ::testing::Test {
protected:
    QString downloads() const { return home.file("Downloads"); }

    test::TempHome home;
    test::FakeFileDialogs dialogs;
    // Built last because it refers to the dialogs and takes its folder from the home. That folder
    // has to match downloads(), which the tests compare with.
    Picker picker{dialogs, home.file("Downloads")};
};

TEST_F(PickerTest, PickedFileIsReadFromTheDownloadsFolderAndCancelGivesNone) {
    const QString path = home.file("profile.yaml");
    writeFile(path, "proxies: []\n");
    // One entry is used up per dialog, in order: a pick with data, a pick without, then a cancel.
    dialogs.choices = {path, path, std::nullopt};

    const auto withData = await(picker.pickerFile());
    ASSERT_TRUE(withData);
    EXPECT_EQ(withData->name, "profile.yaml");
    EXPECT_EQ(withData->path, path);
    EXPECT_EQ(withData->bytes, QByteArray("proxies: []\n"));
    // The text is 11 visible characters, counting the space, plus the newline.
    EXPECT_EQ(withData->size, 12);

    const auto withoutData = await(picker.pickerFile(false));
    ASSERT_TRUE(withoutData);
    EXPECT_FALSE(withoutData->bytes);
    // Leaving out the bytes must not lose the size.
    EXPECT_EQ(withoutData->size, 12);

    EXPECT_FALSE(await(picker.pickerFile()));
    // The cancelled dialog counts too, since it was opened before being dismissed.
    ASSERT_EQ(dialogs.opened.size(), 3u);
    for (const auto& opened : dialogs.opened) {
        EXPECT_EQ(opened.kind, "open");
        EXPECT_EQ(opened.directory, downloads());
    }
}

TEST_F(PickerTest, SaveFileWritesTheBytesCreatingFoldersAndReplacing) {
    // Neither parent folder exists yet, so the first save has to create them and the second has to
    // overwrite the file.
    const QString target = home.file("out/nested/export.yaml");
    dialogs.choices = {target, target, std::nullopt};
    EXPECT_EQ(await(picker.saveFile("export.yaml", "first")), target);
    EXPECT_EQ(readFile(target), "first");
    EXPECT_EQ(await(picker.saveFile("export.yaml", "second")), target);
    EXPECT_EQ(readFile(target), "second");
    EXPECT_FALSE(await(picker.saveFile("export.yaml", "third")));
    // Cancelling must leave the earlier export as it was.
    EXPECT_EQ(readFile(target), "second");
    EXPECT_EQ(dialogs.opened.front().suggestedName, "export.yaml");
    EXPECT_EQ(dialogs.opened.front().directory, downloads());
}

TEST_F(PickerTest, SaveFileWithPathAlwaysDeletesItsSourceUnlessTheCopyFails) {
    const QString source = home.file("scratch/log.txt");
    const QString target = home.file("saved/log.txt");

    // Cancelled: none, and the source is gone all the same.
    QDir().mkpath(home.file("scratch"));
    writeFile(source, "lines");
    dialogs.choices = {std::nullopt};
    EXPECT_FALSE(await(picker.saveFileWithPath("log.txt", source)));
    // The source is treated as a scratch file that is used up by the call, even when nothing was
    // saved.
    EXPECT_FALSE(QFileInfo::exists(source));

    // Chosen: copied, then the source deleted.
    writeFile(source, "lines");
    dialogs.choices = {target};
    EXPECT_EQ(await(picker.saveFileWithPath("log.txt", source)), target);
    EXPECT_EQ(readFile(target), "lines");
    EXPECT_FALSE(QFileInfo::exists(source));

    // A missing source is created (empty) first, so the copy has something.
    const QString missing = home.file("fresh/dir/empty.txt");
    dialogs.choices = {home.file("saved/empty.txt")};
    EXPECT_EQ(await(picker.saveFileWithPath("empty.txt", missing)), home.file("saved/empty.txt"));
    EXPECT_TRUE(QFileInfo::exists(home.file("saved/empty.txt")));
    EXPECT_FALSE(QFileInfo::exists(missing));

    // A copy that fails (the target is a folder) raises and keeps the source.
    writeFile(source, "kept");
    // A non-empty folder stands where the target file should go, so it can't simply be replaced by
    // the copy.
    QDir().mkpath(home.file("blocked/log.txt/inner"));
    dialogs.choices = {home.file("blocked/log.txt")};
    EXPECT_NE(failureOf(picker.saveFileWithPath("log.txt", source)), "<no failure>");
    // The source is the sole remaining copy of the data at this point, so a failed save must not
    // delete it.
    EXPECT_EQ(readFile(source), "kept");
}

TEST_F(PickerTest, QrCodeUrlsAreAcceptedAndAnythingElseRefusedWithTheLocalizedText) {
    struct Case {
        const char* name;
        std::optional<std::string> content;  // none: an image without a code
        std::optional<QString> url;          // none: refused
    };
    const std::vector<Case> cases{
        {"https", "https://sub.example.com/api/v1/client?token=abc", "https://sub.example.com/api/v1/client?token=abc"},
        {"http", "http://127.0.0.1:8080/sub", "http://127.0.0.1:8080/sub"},
        {"ftp with a host", "ftp://files.example.com/profile.yaml", "ftp://files.example.com/profile.yaml"},
        {"plain words", "just some words", std::nullopt},
        {"mail link", "mailto:someone@example.com", std::nullopt},
        {"no code", std::nullopt, std::nullopt},
    };
    // The locale is shared state that outlives this fixture, so the test switches it back to
    // English further down.
    ASSERT_TRUE(test::waitFor(AppLocalizations::load(Locale("zh", "CN"))));
    const QString refused = AppLocalizations{}.pleaseUploadValidQrcode();
    // Pins the text itself. Without this, a locale that failed to load could still match the
    // picker's message, as both would fall back alike.
    EXPECT_EQ(refused, QString::fromUtf8("请上传有效的二维码"));
    int index = 0;
    for (const auto& c : cases) {
        // Gives each case its own file, so an image from an earlier case can't be read by mistake.
        const QString image = home.file(QString("code%1.png").arg(index++));
        if (c.content) {
            writeQrImage(image, *c.content);
        } else {
            QImage blank(200, 200, QImage::Format_Grayscale8);
            blank.fill(Qt::white);
            ASSERT_TRUE(blank.save(image, "PNG"));
        }
        dialogs.choices = {image};
        auto picked = picker.pickerConfigQRCode();
        if (c.url) {
            EXPECT_EQ(await(picked), c.url) << c.name;
        } else {
            // Plain words, a mail link and an image without a code must all end in the same
            // message.
            EXPECT_EQ(QString::fromStdString(failureOf(picked)), refused) << c.name;
        }
        EXPECT_EQ(dialogs.opened.back().kind, "image");
    }
    ASSERT_TRUE(test::waitFor(AppLocalizations::load(Locale("en"))));

    // No image picked: none, no error.
    dialogs.choices = {std::nullopt};
    // A cancel finishes with an empty result and must not be mistaken for an image without a code.
    EXPECT_FALSE(await(picker.pickerConfigQRCode()));
    // A file that is not an image: the reader's own error, not the QR text.
    const QString notImage = home.file("notes.png");
    writeFile(notImage, "not a picture");
    dialogs.choices = {notImage};
    EXPECT_NE(failureOf(picker.pickerConfigQRCode()).find("could not read the image"), std::string::npos);
}

TEST(QrReader, ReadsEveryCodeFirstFirstAndIgnoresOtherBarcodes) {
    test::TempHome home;
    const QString qr = home.file("qr.png");
    writeQrImage(qr, "hello");
    EXPECT_EQ(readQrCodes(qr), std::vector<std::string>{"hello"});

    // A well-formed barcode of another kind, so that an empty result comes from the filter on QR
    // codes and not from a poor image.
    const ZXing::BitMatrix code128 = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::Code128).setMargin(10).encode("12345678", 300, 80);
    QImage image(code128.width(), code128.height(), QImage::Format_Grayscale8);
    for (int y = 0; y < code128.height(); ++y)
        for (int x = 0; x < code128.width(); ++x) image.setPixel(x, y, code128.get(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    const QString bar = home.file("bar.png");
    ASSERT_TRUE(image.save(bar, "PNG"));
    EXPECT_TRUE(readQrCodes(bar).empty());

    // A file that can't be read throws, which keeps it apart from a readable image without codes,
    // where the list is empty.
    EXPECT_THROW((void)readQrCodes(home.file("missing.png")), QrReadError);
}

}  // namespace
}  // namespace tessarin
