#include <cstdint>

#include "auth/callback.h"
#include "support/crypto.h"

namespace velmora::auth {
namespace {

// The logo and page icon: one fully transparent 1x1 RGBA pixel, 67 bytes.
constexpr std::uint8_t kLogoPng[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
                                     0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                                     0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0a, 0x49, 0x44, 0x41, 0x54, 0x78,
                                     0x01, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x36, 0xd0, 0x88, 0xdd, 0x00,
                                     0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

constexpr const char* kPageHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Velmora CLI</title>
<link rel="icon" type="image/png" href=")";

constexpr const char* kPageStyle = R"(">
<style>
  * { box-sizing: border-box; margin: 0; padding: 0; }
  body { min-height: 100vh; display: flex; align-items: center; justify-content: center;
         background: #0a1b3d; font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, Helvetica, Arial, sans-serif;
         color: #1f2937; padding: 24px; }
  .card { background: #ffffff; border-radius: 16px; box-shadow: 0 20px 50px rgba(0, 0, 0, 0.35);
          max-width: 420px; width: 100%; padding: 40px 32px; text-align: center; }
  .logo { width: 72px; height: 72px; border-radius: 16px; display: block; margin: 0 auto 12px; }
  .brand { font-size: 15px; font-weight: 600; color: #0a1b3d; letter-spacing: 0.02em; margin-bottom: 28px; }
  .check { width: 64px; height: 64px; border-radius: 50%; background: #dcfce7; color: #16a34a;
           font-size: 34px; line-height: 64px; margin: 0 auto 20px; }
  h1 { font-size: 22px; font-weight: 700; color: #111827; margin-bottom: 12px; }
  p { font-size: 15px; line-height: 1.6; color: #4b5563; margin-bottom: 24px; }
  .badge { display: inline-block; padding: 6px 14px; border-radius: 999px; background: #16a34a; color: #ffffff;
           font-size: 11px; font-weight: 700; letter-spacing: 0.08em; text-transform: uppercase; }
</style>
</head>
<body>
<main class="card">
<img class="logo" alt="Velmora CLI logo" src=")";

constexpr const char* kPageBody = R"(">
<div class="brand">Velmora CLI</div>
<div class="check" aria-hidden="true">&#10003;</div>
<h1>Account Connected</h1>
<p>Your account has been successfully authorised.<br>You can close this tab and return to the terminal.</p>
<span class="badge">Authentication Complete</span>
</main>
</body>
</html>
)";

}  // namespace

void writeCallbackPage(net::ServerResponse& response) {
  const std::string logo = "data:image/png;base64," + support::base64Std(std::string_view(
                                                          reinterpret_cast<const char*>(kLogoPng), sizeof kLogoPng));
  response.status = 200;
  response.contentType = "text/html; charset=utf-8";
  response.body = std::string(kPageHead) + logo + kPageStyle + logo + kPageBody;
}

}  // namespace velmora::auth
