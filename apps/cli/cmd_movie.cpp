// orvane movie: inspect, export, make, thin and thumbnail try-on movie files.
#include "Commands.h"
#include "app/movies/BodyAndImageMovie.h"
#include "app/movies/MovieFolder.h"
#include "engine/Files.h"

#include <iostream>
#include <memory>

namespace orvane::cli {
namespace {

// Maps five subcommands onto one dispatcher. Setup binds their arguments to a single shared
// MovieOptions and gives each a callback that calls Run with the subcommand's own name. Run picks
// the branch by comparing that name, so the strings in both places must match. Branches that read
// a movie file go through LoadMovie, while make starts from a folder. Failures thrown as standard
// exceptions end in Run, which prints the message and returns the failure code.
struct MovieOptions {
  std::string file, out, folder;
  float ratio = 1.0f;
  int32_t cameraMode = 0;
};

BodyAndImageMovie LoadMovie(const std::string& file) {
  // Checked before loading, so that an exported folder given by mistake gets a hint at the make
  // command.
  if (Files::FolderExists(file)) {
    throw std::runtime_error(file + " is a folder, not a movie file (`orvane movie make " + file +
                             " FILE` builds a movie file from an exported folder)");
  }
  BodyAndImageMovie movie;
  movie.Load(file);
  if (!movie.data) throw std::runtime_error(file + " holds no movie: its root object is of another class");
  return movie;
}

// A name that matches no branch does nothing and returns 0, so a new subcommand needs a branch
// here as well as an entry in Setup.
int Run(const std::string& command, const MovieOptions& o) {
  try {
    if (command == "info") {
      // The temporary movie lives until the end of this statement, so it is still there while the
      // text is built and printed.
      std::cout << movies::MovieInfo(*LoadMovie(o.file).data);
    } else if (command == "export") {
      auto movie = LoadMovie(o.file);
      movies::ExportMovie(*movie.data, o.folder);
      std::cout << "exported " << movie.FrameCount() << " frames to " << o.folder << "\n";
    } else if (command == "make") {
      auto data = movies::MakeMovie(o.folder, o.cameraMode);
      movies::SaveMovieFile(data, o.out);
      std::cout << "wrote " << data.movieFrames.size() << " frames to " << o.out << "\n";
    } else if (command == "thin") {
      auto movie = LoadMovie(o.file);
      // Read before thinning, because CompressMovie changes the loaded movie and FrameCount() is
      // asked again for the message.
      const int32_t before = movie.FrameCount();
      movie.CompressMovie(o.ratio);
      movies::SaveMovieFile(*movie.data, o.out);
      std::cout << "kept " << movie.FrameCount() << " of " << before << " frames\n";
    } else if (command == "thumbnail") {
      auto movie = LoadMovie(o.file);
      const auto jpeg = movie.CreateThumbnail();
      if (jpeg.empty()) throw std::runtime_error("no thumbnail could be made of " + o.file);
      // WriteAllBytes reports failure by its return value; throwing sends it through the same
      // handler as the other errors.
      if (!Files::WriteAllBytes(o.out, jpeg)) throw std::runtime_error("cannot write " + o.out);
      std::cout << "wrote " << jpeg.size() << " bytes to " << o.out << "\n";
    }
    return 0;
  } catch (const std::exception& e) {
    PrintError(e.what());
    return kExitFailure;
  }
}

void Setup(Command& program, int& exitCode) {
  auto* movie = program.add_subcommand("movie", "Inspect, export, make, thin and thumbnail try-on movies");
  movie->require_subcommand(1);
  auto options = std::make_shared<MovieOptions>();
  auto add = [&](const char* name, const char* description) {
    auto* sub = movie->add_subcommand(name, description);
    // The callback holds its own shared pointer, and name points at a string literal, so both
    // outlast Setup. exitCode is held by reference and must still exist when the callback runs.
    sub->callback([&exitCode, options, name] { exitCode = Run(name, *options); });
    return sub;
  };
  auto* info = add("info", "Print frames, length, colorCameraMode, first, last and jpegBytes");
  info->add_option("FILE", options->file, "Movie file")->required();
  auto* exp = add("export", "Write frame JPEGs, bodies.txt and frames.csv into a folder");
  exp->add_option("FILE", options->file, "Movie file")->required();
  exp->add_option("DIR", options->folder, "Output folder")->required();
  auto* make = add("make", "Build a movie from an exported folder");
  make->add_option("DIR", options->folder, "Folder with frames.csv, bodies.txt and frame JPEGs")->required();
  // DIR is the input and FILE the output here, the reverse of export, hence options->out.
  make->add_option("FILE", options->out, "Movie file to write")->required();
  make->add_option("--camera-mode", options->cameraMode,
                   "Colour camera mode stored in the movie: 0 none, 1 1280x720, 2 1920x1080, 3 2560x1440, "
                   "4 2048x1536, 5 3840x2160, 6 4096x3072")
      ->check(WholeRange(0, 6));
  auto* thin = add("thin", "Keep a share of the frames (CompressMovie)");
  thin->add_option("FILE", options->file, "Movie file")->required();
  thin->add_option("OUT", options->out, "Movie file to write")->required();
  // Required, so the struct's default of 1 never applies to thin.
  thin->add_option("--ratio", options->ratio, "Share of frames to keep, 0.1 to 1")->required()->check(Range(0.1, 1.0));
  auto* thumb = add("thumbnail", "Write the thumbnail JPEG of a movie");
  thumb->add_option("FILE", options->file, "Movie file")->required();
  thumb->add_option("OUT", options->out, "JPEG file to write")->required();
}

ORVANE_CLI_COMMAND("movie", Setup);

}  // namespace
}  // namespace orvane::cli
