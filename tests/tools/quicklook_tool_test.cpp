// mervane-quicklook on files of other programs, and on files it must refuse.
#include <cairo.h>
#include <gtest/gtest.h>

#include <fstream>

#include "products/fits_test_support.h"
#include "products/spectrogram_file.h"

namespace {

const std::string kTool = MERVANE_BINARY_DIR "/bin/mervane-quicklook";

std::pair<int, std::string> Tool(const std::string& arguments) { return RunCommand(kTool + " " + arguments); }

std::string Quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// Writes a foreign file of `kind` (see make_foreign_fits.py), or skips the test.
std::filesystem::path Foreign(const ScratchFolder& folder, const std::string& kind) {
  const std::filesystem::path file = folder.path() / (kind + ".fits");
  const std::optional<std::string> python = PythonWithAstropy();
  if (!python) return {};
  const auto [status, output] = RunCommand(*python + " '" FOREIGN_FITS_MAKER "' " + kind + " " + Quoted(file));
  EXPECT_EQ(status, 0) << output;
  return file;
}

std::pair<int, int> PngSize(const std::filesystem::path& png) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
  const std::pair<int, int> size{cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface)};
  cairo_surface_destroy(surface);
  return size;
}

TEST(QuicklookTool, DrawsAnImageWithWcsAxesFromAnotherProgram) {
  ScratchFolder folder;
  const std::filesystem::path fits = Foreign(folder, "wcs");
  if (fits.empty()) GTEST_SKIP() << "no python3 with astropy";
  std::filesystem::create_directory(folder.path() / "out");

  const auto [status, output] = Tool("-o " + Quoted(folder.path() / "out") + " " + Quoted(fits));
  ASSERT_EQ(status, 0) << output;
  const auto [width, height] = PngSize(folder.path() / "out" / "wcs.png");
  EXPECT_GE(width, 640);
  EXPECT_GE(height, 400);

  // The axes the picture was drawn with.
  const SpectrogramRead read = ReadSpectrogramFile(fits);
  ASSERT_TRUE(read.file) << read.error;
  EXPECT_EQ(read.file->timeAxis, TimeAxis::Clock);
  EXPECT_DOUBLE_EQ(read.file->times[0], 12 * 3600 + 30 * 60);
  EXPECT_DOUBLE_EQ(read.file->times[299], 12 * 3600 + 30 * 60 + 149.5);
  EXPECT_EQ(read.file->frequencyAxis, FrequencyAxis::MHz);
  EXPECT_DOUBLE_EQ(read.file->frequencies[0], 100.0);
  EXPECT_DOUBLE_EQ(read.file->frequencies[49], 149.0);
  EXPECT_EQ(read.file->low, 0.0f);
  EXPECT_EQ(read.file->high, 348.0f);
  EXPECT_EQ(read.file->values[1 * 300 + 2], 3.0f);
}

TEST(QuicklookTool, DrawsAnImageWithoutAxisKeywordsInPixels) {
  ScratchFolder folder;
  const std::filesystem::path fits = Foreign(folder, "plain");
  if (fits.empty()) GTEST_SKIP() << "no python3 with astropy";
  const auto [status, output] = Tool(Quoted(fits));
  ASSERT_EQ(status, 0) << output;
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "plain.png"));
  const SpectrogramRead read = ReadSpectrogramFile(fits);
  ASSERT_TRUE(read.file) << read.error;
  EXPECT_EQ(read.file->timeAxis, TimeAxis::Pixels);
  EXPECT_EQ(read.file->frequencyAxis, FrequencyAxis::Pixels);
}

// What the tool refuses: a message naming the file, a failing exit status,
// and nothing written.
struct Refusal {
  const char* name;
  std::function<std::filesystem::path(const ScratchFolder&)> make;
  const char* why;
};

void PrintTo(const Refusal& r, std::ostream* out) { *out << r.name; }

class QuicklookToolRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(QuicklookToolRefuses, NamesTheFileAndLeavesNoPicture) {
  ScratchFolder folder;
  const std::filesystem::path fits = GetParam().make(folder);
  if (fits.empty()) GTEST_SKIP() << "no python3 with astropy";
  const auto before = folder.fileNames();

  const auto [status, output] = Tool(Quoted(fits));
  EXPECT_NE(status, 0);
  EXPECT_NE(output.find(fits.string()), std::string::npos) << output;
  EXPECT_NE(output.find(GetParam().why), std::string::npos) << output;
  EXPECT_EQ(folder.fileNames(), before) << "no picture, no partial file";
}

std::filesystem::path Truncated(const ScratchFolder& folder) {
  const std::filesystem::path whole = Foreign(folder, "wcs");
  if (whole.empty()) return {};
  const std::filesystem::path cut = folder.path() / "cut.fits";
  std::ifstream in(whole, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  std::filesystem::remove(whole);
  return cut;
}

INSTANTIATE_TEST_SUITE_P(
    Files, QuicklookToolRefuses,
    ::testing::Values(
        Refusal{"Missing", [](const ScratchFolder& f) { return f.path() / "nowhere.fit"; }, "no such file"},
        Refusal{"Truncated", Truncated, "cut short"},
        Refusal{"NoImage", [](const ScratchFolder& f) { return Foreign(f, "table"); }, "no 2-D image"},
        Refusal{"NotFits",
                [](const ScratchFolder& f) {
                  std::ofstream(f.path() / "notes.fit") << "just text\n";
                  return f.path() / "notes.fit";
                },
                "not a readable FITS file"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
