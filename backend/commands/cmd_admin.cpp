// Administration: operators, events, catalogue entries, visitor passwords, tokens, phone region.
#include "backend/PhoneNumbers.h"
#include "backend/Secrets.h"
#include "backend/UtcTime.h"
#include "backend/commands/Commands.h"
#include "backend/commands/GarmentCheck.h"

#include <fstream>
#include <iostream>
#include <iterator>

namespace orvane::backend {
namespace {

// "-" reads the password from the first line of stdin, so it need not appear in a process list.
std::string PasswordArgument(const std::string& given) {
  // Because "-" is the marker for stdin, a password that is itself a single dash can only be given
  // through stdin.
  if (given != "-") return given;
  std::string line;
  std::getline(std::cin, line);
  // getline removes only the newline, so a line ending in CR LF would leave the CR in the password
  // and the login would then fail. A closed or empty stdin gives an empty string, which
  // CheckPassword refuses.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Called on the plain text before it is hashed, since a hash no longer shows that the password was
// empty. Both callers do this before they open the store.
void CheckPassword(const std::string& password) {
  if (password.empty()) throw UsageError("the password is empty");
}

// Copies the file at path into a new file of the store and returns the row that describes it. The
// new file is left in holder without Keep(), so the caller decides its fate once the database row
// exists. An empty contentType means: find it from the first bytes, and accept only JPEG or PNG.
StoredFile StoreFileCopy(const FileStore& files, const std::string& path, std::string contentType,
                         std::optional<FileStore::NewFile>& holder) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  holder.emplace(files.Create());
  std::vector<char> buffer(1 << 16);
  // Zero-filled, so that a file shorter than eight bytes is compared with zeros and not with
  // uninitialised memory.
  unsigned char head[8] = {};
  bool first = true;
  // The last, short read sets the stream's fail state but still delivers bytes, so gcount()
  // decides what is written. A file of 100000 bytes gives blocks of 65536 and 34464, then the loop
  // ends; one of exactly 65536 bytes needs a second read, which gives 0 and breaks.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto n = static_cast<size_t>(in.gcount());
    if (n == 0) break;
    if (first) std::copy_n(buffer.begin(), std::min<size_t>(n, sizeof head), head);
    first = false;
    holder->Write(buffer.data(), n);
  }
  // Reaching the end sets only the eof and fail bits; bad means a real read error, after which the
  // copy would be incomplete.
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  if (contentType.empty()) {
    // JPEG data starts with FF D8, PNG data with 89 and the letters PNG. The file's extension
    // plays no part.
    if (head[0] == 0xff && head[1] == 0xd8) {
      contentType = "image/jpeg";
    } else if (head[0] == 0x89 && head[1] == 'P' && head[2] == 'N' && head[3] == 'G') {
      contentType = "image/png";
    } else {
      throw std::runtime_error(path + " is neither a JPEG nor a PNG image");
    }
  }
  // Reached only once the type is known, so a refused image is never finished.
  holder->Finish();
  return StoredFile{holder->Key(), contentType, holder->Size()};
}

// Setup only declares the subcommand; the callback runs later, during parsing, when this function
// has returned. The option targets are therefore shared pointers that the callback holds too,
// while options and exitCode are references and must outlive the parse. The other setup functions
// here follow the same pattern.
void SetupAddOperator(CLI::App& program, const GlobalOptions& options, int& exitCode) {
  auto* cmd = program.add_subcommand("add-operator", "add a booth operator, or set an operator's password");
  auto email = std::make_shared<std::string>();
  auto password = std::make_shared<std::string>();
  cmd->add_option("EMAIL", *email)->required();
  cmd->add_option("PASSWORD", *password, "the password, or - to read it from stdin")->required();
  cmd->callback([&options, &exitCode, email, password] {
    const std::string secret = PasswordArgument(*password);
    CheckPassword(secret);
    OpenStore(options)->SetOperator(*email, HashPassword(secret));
    std::cout << "operator " << *email << " saved\n";
    exitCode = 0;
  });
}

void SetupAddEvent(CLI::App& program, const GlobalOptions& options, int& exitCode) {
  auto* cmd = program.add_subcommand("add-event", "add an event");
  auto title = std::make_shared<std::string>();
  auto start = std::make_shared<std::string>();
  cmd->add_option("TITLE", *title)->required();
  cmd->add_option("--start", *start, "start time, UTC: YYYY-MM-DD[THH:MM[:SS]] (default: now)");
  cmd->callback([&options, &exitCode, title, start] {
    // The current time stands unless --start is given; an unreadable time is a usage error and
    // ends the command before the store is opened.
    int64_t startTime = UnixNow();
    if (!start->empty()) {
      const auto parsed = ParseUtc(*start);
      if (!parsed) throw UsageError("--start: not a time of the form YYYY-MM-DD[THH:MM[:SS]]");
      startTime = *parsed;
    }
    const int64_t id = OpenStore(options)->AddEvent(*title, startTime);
    std::cout << "event " << id << " added, starting " << FormatUtc(startTime) << "\n";
    exitCode = 0;
  });
}

void SetupAddAsset(CLI::App& program, const GlobalOptions& options, int& exitCode) {
  auto* cmd = program.add_subcommand("add-asset", "add a garment to the catalogue");
  auto title = std::make_shared<std::string>();
  auto image = std::make_shared<std::string>();
  auto model = std::make_shared<std::string>();
  cmd->add_option("TITLE", *title)->required();
  cmd->add_option("IMAGE_FILE", *image, "thumbnail, JPEG or PNG")->required();
  cmd->add_option("MODEL_FILE", *model, "garment model file")->required();
  cmd->callback([&options, &exitCode, title, image, model] {
    // Comes before the store is opened, so an unusable garment leaves neither a row nor a copied
    // file.
    CheckGarmentFiles(*image, *model);
    auto store = OpenStore(options);
    auto files = OpenFiles(options, *store);
    // Declared after files, so the holders are destroyed before the file store they came from.
    std::optional<FileStore::NewFile> imageFile, modelFile;
    const StoredFile imageRow = StoreFileCopy(*files, *image, "", imageFile);
    // With a type given, StoreFileCopy skips the test of the first bytes, which would refuse a
    // model.
    const StoredFile modelRow = StoreFileCopy(*files, *model, "application/octet-stream", modelFile);
    const int64_t id = store->AddAsset(*title, imageRow, modelRow);
    // Both files are kept only after AddAsset has returned. If a copy or the insert throws, these
    // lines are not reached and neither file is marked as kept.
    imageFile->Keep();
    modelFile->Keep();
    std::cout << "asset " << id << " added\n";
    exitCode = 0;
  });
}

void SetupSetVisitorPassword(CLI::App& program, const GlobalOptions& options, int& exitCode) {
  auto* cmd = program.add_subcommand("set-visitor-password", "set the password a visitor logs in with on the phone");
  auto phone = std::make_shared<std::string>();
  auto password = std::make_shared<std::string>();
  cmd->add_option("PHONE", *phone)->required();
  cmd->add_option("PASSWORD", *password, "the password, or - to read it from stdin")->required();
  cmd->callback([&options, &exitCode, phone, password] {
    const std::string secret = PasswordArgument(*password);
    CheckPassword(secret);
    auto store = OpenStore(options);
    // The number is normalised with the store's region exactly as the phone login does it, so both
    // look for the same spelling. That is why the store must be open first.
    if (!store->SetVisitorPassword(NormalizePhone(*phone, store->PhoneRegion()), HashPassword(secret))) {
      throw std::runtime_error("no visitor has the phone number " + *phone + " (visitors appear with their first upload)");
    }
    std::cout << "password of visitor " << *phone << " set\n";
    exitCode = 0;
  });
}

void SetupRevokeTokens(CLI::App& program, const GlobalOptions& options, int& exitCode) {
  auto* cmd = program.add_subcommand("revoke-tokens", "end the login tokens of an operator, a visitor, or everybody");
  auto operatorEmail = std::make_shared<std::string>();
  auto visitorPhone = std::make_shared<std::string>();
  auto all = std::make_shared<bool>(false);
  auto* byOperator = cmd->add_option("--operator", *operatorEmail, "the booth tokens of this operator");
  auto* byVisitor = cmd->add_option("--visitor", *visitorPhone, "the phone tokens of the visitor of this number");
  auto* everybody = cmd->add_flag("--all", *all, "every booth and phone token");
  // Any two of the three options together are refused by the parser. Giving none is not, so the
  // callback's last branch handles that.
  byOperator->excludes(byVisitor)->excludes(everybody);
  byVisitor->excludes(everybody);
  cmd->callback([&options, &exitCode, operatorEmail, visitorPhone, all, byOperator, byVisitor] {
    auto store = OpenStore(options);
    int64_t ended = 0;
    // Tests whether the option was given, not whether its text is empty: --operator "" is looked
    // up as an e-mail and does not fall through to the usage error.
    if (byOperator->count() > 0) {
      const auto account = store->FindOperator(*operatorEmail);
      if (!account) throw std::runtime_error("no operator has the e-mail " + *operatorEmail);
      ended = store->RevokeTokens(TokenKind::Booth, account->id);
    } else if (byVisitor->count() > 0) {
      const auto visitor = store->FindVisitor(NormalizePhone(*visitorPhone, store->PhoneRegion()));
      if (!visitor) throw std::runtime_error("no visitor has the phone number " + *visitorPhone);
      ended = store->RevokeTokens(TokenKind::Mobile, visitor->id);
    } else if (*all) {
      // RevokeTokens works on one kind of token at a time, and nullopt stands for every account of
      // that kind, so ending all logins takes two calls whose counts are added.
      ended = store->RevokeTokens(TokenKind::Booth, std::nullopt) + store->RevokeTokens(TokenKind::Mobile, std::nullopt);
    } else {
      throw UsageError("revoke-tokens takes --operator EMAIL, --visitor PHONE or --all");
    }
    std::cout << ended << " tokens revoked\n";
    exitCode = 0;
  });
}

void SetupSetPhoneRegion(CLI::App& program, const GlobalOptions& options, int& exitCode) {
  auto* cmd = program.add_subcommand(
      "set-phone-region", "the region of phone numbers typed without a country code (\"AT\"; \"\" for none)");
  auto region = std::make_shared<std::string>();
  cmd->add_option("REGION", *region)->required();
  cmd->callback([&options, &exitCode, region] {
    // REGION is required, so clearing it takes an explicit empty argument; only a non-empty one
    // must pass as a region code.
    if (!region->empty() && !IsPhoneRegion(*region)) throw UsageError("not a region code: " + *region);
    OpenStore(options)->SetMeta("phone_region", *region);
    std::cout << "phone region " << (region->empty() ? "cleared" : "set to " + *region)
              << " (running servers take it at their next start)\n";
    exitCode = 0;
  });
}

// These static initialisers register the commands before main() parses the arguments. The macro
// names its variable after the source line, so each registration needs a line of its own.
ORVANE_SERVER_COMMAND("add-operator", SetupAddOperator);
ORVANE_SERVER_COMMAND("add-event", SetupAddEvent);
ORVANE_SERVER_COMMAND("add-asset", SetupAddAsset);
ORVANE_SERVER_COMMAND("set-visitor-password", SetupSetVisitorPassword);
ORVANE_SERVER_COMMAND("revoke-tokens", SetupRevokeTokens);
ORVANE_SERVER_COMMAND("set-phone-region", SetupSetPhoneRegion);

}  // namespace
}  // namespace orvane::backend
