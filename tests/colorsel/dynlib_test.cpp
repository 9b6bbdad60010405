#include "framework/platform/dynlib.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "framework/platform/colorsel.h"

namespace {

const std::string kProgramFolder = PEX_TEST_PROGRAM_FOLDER;

TEST(ProgramFolder, IsTheFolderOfTheRunningExecutable) {
  EXPECT_EQ(std::filesystem::canonical(dynlib::ProgramFolder()), std::filesystem::canonical(kProgramFolder));
}

TEST(LoadFromProgramFolder, LoadsTheColourChooserAndFindsItsFunction) {
  dynlib::Library library = dynlib::Library::LoadFromProgramFolder(kColorSelLibraryName);
  ASSERT_TRUE(library.IsLoaded()) << library.Error();
  EXPECT_EQ(library.Path(), dynlib::ProgramFolder() + "/" + kColorSelLibraryName);
  EXPECT_NE(library.Find<rt_choose_color_fn>(kColorSelFunctionName), nullptr);
  EXPECT_EQ(library.Error(), "");
}

TEST(LoadFromProgramFolder, NamesTheMissingSymbolAndTheLibrary) {
  dynlib::Library library = dynlib::Library::LoadFromProgramFolder(kColorSelLibraryName);
  ASSERT_TRUE(library.IsLoaded()) << library.Error();
  EXPECT_EQ(library.FindSymbol("rt_no_such_function"), nullptr);
  EXPECT_EQ(library.Error(),
            "rt_no_such_function is missing from " + dynlib::ProgramFolder() + "/libcolorsel.so");
  // A failed look-up leaves the library usable.
  EXPECT_NE(library.FindSymbol(kColorSelFunctionName), nullptr);
}

TEST(LoadFromProgramFolder, NamesTheMissingLibraryAndTheFolder) {
  dynlib::Library library = dynlib::Library::LoadFromProgramFolder("libpex_not_there.so");
  EXPECT_FALSE(library.IsLoaded());
  EXPECT_EQ(library.Error(), "libpex_not_there.so was not found in " + dynlib::ProgramFolder());
  EXPECT_EQ(library.FindSymbol(kColorSelFunctionName), nullptr);
}

// The loader's own search path would find zlib; only the program's folder counts.
TEST(LoadFromProgramFolder, IgnoresTheSystemSearchPath) {
  dynlib::Library library = dynlib::Library::LoadFromProgramFolder("libz.so.1");
  EXPECT_FALSE(library.IsLoaded());
  EXPECT_EQ(library.Error(), "libz.so.1 was not found in " + dynlib::ProgramFolder());
}

class InAnotherFolder : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    folder_ = std::filesystem::temp_directory_path() / ("pex_dynlib_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    std::filesystem::copy_file(std::filesystem::path(kProgramFolder) / kColorSelLibraryName,
                               folder_ / "libcolorsel_elsewhere.so",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::current_path(folder_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(folder_);
  }

  std::filesystem::path previous_;
  std::filesystem::path folder_;
};

TEST_F(InAnotherFolder, TheCurrentFolderIsNotSearched) {
  dynlib::Library library = dynlib::Library::LoadFromProgramFolder("libcolorsel_elsewhere.so");
  EXPECT_FALSE(library.IsLoaded());
  EXPECT_EQ(library.Error(), "libcolorsel_elsewhere.so was not found in " + dynlib::ProgramFolder());
}

TEST_F(InAnotherFolder, NamesWithAFolderPartAreRefused) {
  for (const std::string& name :
       {(folder_ / "libcolorsel_elsewhere.so").string(), std::string("./libcolorsel_elsewhere.so"),
        std::string("../bin/libcolorsel.so"), std::string(".."), std::string("")}) {
    dynlib::Library library = dynlib::Library::LoadFromProgramFolder(name);
    EXPECT_FALSE(library.IsLoaded()) << name;
    EXPECT_EQ(library.Error(), "\"" + name + "\" is not a plain library file name");
  }
}

// A file that is there but is no library is told apart from a missing one.
TEST(LoadFromProgramFolder, ReportsAFileThatIsNoLibrary) {
  const std::string name = "pex_dynlib_not_a_library_" + std::to_string(getpid()) + ".so";
  const std::filesystem::path path = std::filesystem::path(dynlib::ProgramFolder()) / name;
  std::ofstream(path) << "not a shared object";
  dynlib::Library library = dynlib::Library::LoadFromProgramFolder(name);
  std::filesystem::remove(path);
  EXPECT_FALSE(library.IsLoaded());
  EXPECT_EQ(library.Error().rfind(name + " could not be loaded from " + dynlib::ProgramFolder() + ": ", 0),
            0u)
      << library.Error();
}

}  // namespace
