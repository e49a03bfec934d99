// mervane-quicklook on files of other programs, and on files it must refuse.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>

#include "products/fits_test_support.h"
#include "products/picture_test_support.h"
#include "products/quicklook_picture.h"
#include "products/spectrogram_file.h"

namespace {

// Adjacent literals join at compile time, so MERVANE_BINARY_DIR must expand to a string literal.
const std::string kTool = MERVANE_BINARY_DIR "/bin/mervane-quicklook";

// Gives the exit status and the output of one run. The arguments go into the command line as they
// stand, so callers put every path through Quoted first.
std::pair<int, std::string> Tool(const std::string& arguments) { return RunCommand(kTool + " " + arguments); }

// The single quotes keep spaces and other special characters in a path literal. The path itself
// must hold no single quote, which would end the quoting early.
std::string Quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// Writes a foreign file of `kind` (see make_foreign_fits.py), or skips the test.
std::filesystem::path Foreign(const ScratchFolder& folder, const std::string& kind) {
  const std::filesystem::path file = folder.path() / (kind + ".fits");
  const std::optional<std::string> python = PythonWithAstropy();
  // A helper cannot skip its caller: GTEST_SKIP only returns from the function it stands in. The
  // empty path is the signal, and each test checks for it before it uses the file.
  if (!python) return {};
  const auto [status, output] = RunCommand(*python + " '" FOREIGN_FITS_MAKER "' " + kind + " " + Quoted(file));
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so compiles
  // only in a void function.
  EXPECT_EQ(status, 0) << output;
  return file;
}

// A file that cairo cannot read yields an error surface, not a null pointer. Its width and height
// read as 0, so a missing picture fails the callers' minimum sizes instead of crashing the test.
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

  // With -o the picture goes into the given folder under the input's stem, so wcs.fits becomes
  // out/wcs.png.
  const auto [status, output] = Tool("-o " + Quoted(folder.path() / "out") + " " + Quoted(fits));
  ASSERT_EQ(status, 0) << output;
  const auto [width, height] = PngSize(folder.path() / "out" / "wcs.png");
  EXPECT_GE(width, 640);
  EXPECT_GE(height, 400);

  // The axes the picture was drawn with.
  const SpectrogramRead read = ReadSpectrogramFile(fits);
  ASSERT_TRUE(read.file) << read.error;
  EXPECT_EQ(read.file->timeAxis, TimeAxis::Clock);
  // Clock times are seconds of the day: 12:30:00 is 45000.
  EXPECT_DOUBLE_EQ(read.file->times[0], 12 * 3600 + 30 * 60);
  // 300 columns 0.5 s apart: the last lies 299 * 0.5 = 149.5 s after the first.
  EXPECT_DOUBLE_EQ(read.file->times[299], 12 * 3600 + 30 * 60 + 149.5);
  EXPECT_EQ(read.file->frequencyAxis, FrequencyAxis::MHz);
  EXPECT_DOUBLE_EQ(read.file->frequencies[0], 100.0);
  // 50 rows 1 MHz apart, from 100 to 149 MHz.
  EXPECT_DOUBLE_EQ(read.file->frequencies[49], 149.0);
  EXPECT_EQ(read.file->low, 0.0f);
  // The values looked at here fit a ramp of row plus column, whose largest is 49 + 299 = 348.
  EXPECT_EQ(read.file->high, 348.0f);
  // Values lie row by row, 300 times to a frequency, so this is row 1, column 2. Mixed-up rows and
  // columns would read another place.
  EXPECT_EQ(read.file->values[1 * 300 + 2], 3.0f);
}

// A station file with a receiver response (channel p at 40 + 4 p digits):
// the observer's picture by default, with its flux strip and without the
// response; with --raw the recorded values.
TEST(QuicklookTool, DrawsTheObserversPictureOrWithRawTheRecordedValues) {
  ScratchFolder folder;
  // The largest value is 40 + 4 * 47 + 2 = 230, so the cast to 8 bits loses nothing. The j % 3
  // part changes with time only and is the same in every channel, which the last check of this
  // test relies on.
  const std::string fits = WriteStationFile(folder.prefix(), {2026, 12, 15, 10, 0, 0, 0}, 48, 400, "TOOL",
                                            [](int j, int p) { return static_cast<std::uint8_t>(40 + 4 * p + j % 3); });
  // The tool does not make a missing output folder, so both must exist before it runs. Two folders
  // are needed because both pictures get the same name.
  for (const char* out : {"observer", "raw"}) std::filesystem::create_directory(folder.path() / out);
  ASSERT_EQ(Tool("-o " + Quoted(folder.path() / "observer") + " " + Quoted(fits)).first, 0);
  ASSERT_EQ(Tool("--raw -o " + Quoted(folder.path() / "raw") + " " + Quoted(fits)).first, 0);
  const std::string name = QuicklookPath(fits).filename().string();
  const Png observer = ReadPng(folder.path() / "observer" / name);
  const Png raw = ReadPng(folder.path() / "raw" / name);
  // Checked before any pixel is read, since an error surface has no pixels to compare.
  ASSERT_EQ(cairo_surface_status(observer.get()), CAIRO_STATUS_SUCCESS);
  ASSERT_EQ(cairo_surface_status(raw.get()), CAIRO_STATUS_SUCCESS);
  EXPECT_GT(cairo_image_surface_get_height(observer.get()), cairo_image_surface_get_height(raw.get()))
      << "the flux strip under the observer's picture";

  // Column 1 (one digit over the lowest) at the top row (position 47) and at the bottom one (position 8).
  const PictureLayout layout = LayoutOf(PictureGrid{});
  // The plot is 400 columns wide, so column 1 has its middle at 1.5 / 400 = 3 / 800 of the width.
  // Aiming at the middle keeps the sample clear of the blending or rounding at a column's edge.
  const int x = layout.plotLeft + 3 * layout.plotWidth / 800;
  // Positions 8 to 47 make 40 rows, so 1/80 and 79/80 of the height are the middles of the first
  // and the last row.
  const int top = layout.plotTop + layout.plotHeight / 80, bottom = layout.plotTop + layout.plotHeight * 79 / 80;
  // Raw digits map straight to the colour scale: 229 of 255 here and 73 of 255 at the bottom, so
  // the receiver response shows as two different colours.
  EXPECT_EQ(PixelAt(raw.get(), x, top), ValueToColor((40 + 4 * 47 + 1) / 255.0f));
  EXPECT_EQ(PixelAt(raw.get(), x, bottom), ValueToColor((40 + 4 * 8 + 1) / 255.0f));
  // Both pixels belong to the same column and so share j % 3. They differed only by the 4 * p of
  // their channels, and equal colours mean that this part was taken out.
  EXPECT_EQ(PixelAt(observer.get(), x, top), PixelAt(observer.get(), x, bottom)) << "the response is gone";
}

TEST(QuicklookTool, DrawsAnImageWithoutAxisKeywordsInPixels) {
  ScratchFolder folder;
  const std::filesystem::path fits = Foreign(folder, "plain");
  if (fits.empty()) GTEST_SKIP() << "no python3 with astropy";
  // Without -o the picture is written beside its input.
  const auto [status, output] = Tool(Quoted(fits));
  ASSERT_EQ(status, 0) << output;
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "plain.png"));
  const SpectrogramRead read = ReadSpectrogramFile(fits);
  ASSERT_TRUE(read.file) << read.error;
  EXPECT_EQ(read.file->timeAxis, TimeAxis::Pixels);
  EXPECT_EQ(read.file->frequencyAxis, FrequencyAxis::Pixels);
}

// Axes at the ends of the double range, non-finite values and levels: each
// file ends with its picture (the test's time limit catches a tick loop
// that does not end), its axes drawn with few ticks or none.
class QuicklookToolDrawsExtremeAxes : public ::testing::TestWithParam<const char*> {};

// The parameter serves twice, as the kind of file to make and as the stem of the picture looked
// for afterwards.
TEST_P(QuicklookToolDrawsExtremeAxes, AndEnds) {
  ScratchFolder folder;
  const std::filesystem::path fits = Foreign(folder, GetParam());
  if (fits.empty()) GTEST_SKIP() << "no python3 with astropy";
  const auto [status, output] = Tool(Quoted(fits));
  ASSERT_EQ(status, 0) << output;
  const auto [width, height] = PngSize(folder.path() / (std::string(GetParam()) + ".png"));
  EXPECT_GE(width, 640);
  EXPECT_GE(height, 400);
}

INSTANTIATE_TEST_SUITE_P(Files, QuicklookToolDrawsExtremeAxes,
                         ::testing::Values("time-1e18", "time-1e-300", "time-column-1e300", "freq-1e18",
                                           "nonfinite"),
                         [](const auto& info) {
                           std::string name = info.param;
                           // Test names may not contain dashes, so "time-1e-300" becomes
                           // "time1e300". The names must still differ once stripped. The cast is
                           // needed because isalnum is undefined for negative char values.
                           std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
                           return name;
                         });

// What the tool refuses: a message naming the file, a failing exit status,
// and nothing written.
struct Refusal {
  const char* name;
  // Called inside the test, since the scratch folder does not exist yet when the cases are listed.
  // It returns the path to hand to the tool, or an empty one to skip the case.
  std::function<std::filesystem::path(const ScratchFolder&)> make;
  const char* why;
};

// GoogleTest finds this by argument lookup and prints the case's name in its messages instead of
// the bytes of the struct.
void PrintTo(const Refusal& r, std::ostream* out) { *out << r.name; }

class QuicklookToolRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(QuicklookToolRefuses, NamesTheFileAndLeavesNoPicture) {
  ScratchFolder folder;
  const std::filesystem::path fits = GetParam().make(folder);
  if (fits.empty()) GTEST_SKIP() << "no python3 with astropy";
  // Taken after the file is made, so the input itself is in the list, and only what the tool adds
  // or removes can make a difference.
  const auto before = folder.fileNames();

  const auto [status, output] = Tool(Quoted(fits));
  EXPECT_NE(status, 0);
  EXPECT_NE(output.find(fits.string()), std::string::npos) << output;
  // The reason is checked as well as the failure, so a file refused on other grounds than the
  // intended one does not pass.
  EXPECT_NE(output.find(GetParam().why), std::string::npos) << output;
  EXPECT_EQ(folder.fileNames(), before) << "no picture, no partial file";
}

std::filesystem::path Truncated(const ScratchFolder& folder) {
  const std::filesystem::path whole = Foreign(folder, "wcs");
  if (whole.empty()) return {};
  const std::filesystem::path cut = folder.path() / "cut.fits";
  std::ifstream in(whole, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The stream is a temporary, closed at the end of the statement, so the bytes are on disk before
  // the tool opens the file.
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  // Leaves the cut file alone in the folder.
  std::filesystem::remove(whole);
  return cut;
}

// A header that claims 46000 x 46000 8-bit pixels, with a sparse file of
// that size behind it: refused before any pixel is read.
std::filesystem::path Huge(const ScratchFolder& folder) {
  const std::filesystem::path file = folder.path() / "huge.fits";
  std::string header;
  for (const char* card : {"SIMPLE  =                    T", "BITPIX  =                    8",
                           "NAXIS   =                    2", "NAXIS1  =                46000",
                           "NAXIS2  =                46000", "END"}) {
    // A FITS header is made of 80-character cards without line ends, so each is filled up with
    // blanks.
    header += std::string(card).append(80 - std::strlen(card), ' ');
  }
  // Headers fill whole blocks of 2880 bytes. The six cards take 480, so 2400 blanks follow; a
  // header longer than one block would make this subtraction wrap around.
  header.append(2880 - header.size(), ' ');
  std::ofstream(file, std::ios::binary) << header;
  const std::uintmax_t data = 46000ull * 46000ull;
  // The data are rounded up to whole blocks as well: 2116000000 bytes need 734723 blocks, which
  // with the header gives 2116005120. The file thus has its full length, and the refusal has to
  // come from the image's size, not from missing data.
  std::filesystem::resize_file(file, 2880 + (data + 2879) / 2880 * 2880);
  return file;
}

INSTANTIATE_TEST_SUITE_P(
    Files, QuicklookToolRefuses,
    ::testing::Values(
        Refusal{"Missing", [](const ScratchFolder& f) { return f.path() / "nowhere.fit"; }, "no such file"},
        Refusal{"Truncated", Truncated, "cut short"},
        Refusal{"NoImage", [](const ScratchFolder& f) { return Foreign(f, "table"); }, "no 2-D image"},
        Refusal{"TooLarge", Huge, "46000 x 46000 pixels is larger than the 20000 x 20000"},
        Refusal{"NotFits",
                [](const ScratchFolder& f) {
                  // The temporary stream is closed at the semicolon, before the path is handed
                  // back.
                  std::ofstream(f.path() / "notes.fit") << "just text\n";
                  return f.path() / "notes.fit";
                },
                "not a readable FITS file"}),
    [](const auto& info) { return std::string(info.param.name); });

std::string Contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A FITS file named x.png would be its own picture's name: refused, whether
// the output folder is spelt as the input's or otherwise, and left as it was.
TEST(QuicklookTool, NeverWritesOverAnInput) {
  ScratchFolder folder;
  const std::filesystem::path fits = Foreign(folder, "plain");
  if (fits.empty()) GTEST_SKIP() << "no python3 with astropy";
  // The input already bears the ending of a picture, so replacing the extension leads back to the
  // same name.
  const std::filesystem::path input = folder.path() / "x.png";
  std::filesystem::rename(fits, input);
  const std::string bytes = Contents(input);

  // The second form spells the folder with a trailing "/./", so comparing the two paths as text
  // would not show that they are the same file.
  for (const std::string& arguments : {Quoted(input), "-o " + Quoted(folder.path() / "." / "") + " " + Quoted(input)}) {
    const auto [status, output] = Tool(arguments);
    EXPECT_EQ(status, 1) << arguments;
    EXPECT_NE(output.find("would replace the input file " + input.string()), std::string::npos) << output;
    EXPECT_EQ(Contents(input), bytes) << arguments;
    // No partial file may stay behind next to the input either.
    EXPECT_EQ(folder.fileNames(), std::vector<std::string>{"x.png"}) << arguments;
  }
}

TEST(QuicklookTool, FailsWhenTheOutputFolderIsMissing) {
  ScratchFolder folder;
  const std::filesystem::path fits = Foreign(folder, "plain");
  if (fits.empty()) GTEST_SKIP() << "no python3 with astropy";
  const std::filesystem::path missing = folder.path() / "missing";
  // Both ways of running the tool are tried, a single file and --daily with a folder and a date.
  for (const std::string& arguments :
       {"-o " + Quoted(missing) + " " + Quoted(fits), "-o " + Quoted(missing) + " --daily " + Quoted(folder.path()) +
                                                        " 2026-12-15"}) {
    const auto [status, output] = Tool(arguments);
    EXPECT_EQ(status, 1) << arguments;
    EXPECT_NE(output.find(missing.string() + ": no such folder"), std::string::npos) << output;
  }
  // Neither the missing folder nor a picture beside the input has been made.
  EXPECT_EQ(folder.fileNames(), std::vector<std::string>{"plain.fits"});
}

}  // namespace
