// macOS: the HTTP and HTTPS proxies and their exceptions from the network preferences, and the
// roots of the system's trust store exported as PEM, both read once at start. libcurl built on
// OpenSSL would otherwise trust its own bundle instead of the Keychain.
#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>
#include <SystemConfiguration/SystemConfiguration.h>

#include <cstring>

#include "system_network.h"

namespace zavo::proxy {
namespace {

std::string text_of(CFTypeRef value) {
  if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return {};
  auto s = static_cast<CFStringRef>(value);
  CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1;
  std::string out(static_cast<std::size_t>(size), '\0');
  if (!CFStringGetCString(s, out.data(), size, kCFStringEncodingUTF8)) return {};
  out.resize(std::strlen(out.c_str()));
  return out;
}

int number_of(CFDictionaryRef settings, CFStringRef key) {
  CFTypeRef value = CFDictionaryGetValue(settings, key);
  int n = 0;
  if (value && CFGetTypeID(value) == CFNumberGetTypeID()) {
    CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberIntType, &n);
  }
  return n;
}

// "host:port" when the proxy is switched on and names a host.
std::string proxy_of(CFDictionaryRef settings, CFStringRef enabled, CFStringRef host_key,
                     CFStringRef port_key) {
  if (!number_of(settings, enabled)) return {};
  std::string host = text_of(CFDictionaryGetValue(settings, host_key));
  if (host.empty()) return {};
  int port = number_of(settings, port_key);
  return port ? host + ":" + std::to_string(port) : host;
}

// The exceptions list in libcurl's form: "*.example.com" becomes ".example.com".
std::string exceptions_of(CFDictionaryRef settings) {
  CFTypeRef value = CFDictionaryGetValue(settings, kSCPropNetProxiesExceptionsList);
  if (!value || CFGetTypeID(value) != CFArrayGetTypeID()) return {};
  auto list = static_cast<CFArrayRef>(value);
  std::string out;
  for (CFIndex i = 0; i < CFArrayGetCount(list); ++i) {
    std::string host = text_of(CFArrayGetValueAtIndex(list, i));
    if (host.starts_with("*.")) host.erase(0, 1);
    if (host.empty()) continue;
    if (!out.empty()) out += ',';
    out += host;
  }
  return out;
}

std::string trusted_roots_pem() {
  CFArrayRef anchors = nullptr;
  if (SecTrustCopyAnchorCertificates(&anchors) != errSecSuccess || !anchors) return {};
  CFDataRef pem = nullptr;
  OSStatus status = SecItemExport(anchors, kSecFormatPEMSequence, 0, nullptr, &pem);
  CFRelease(anchors);
  if (status != errSecSuccess || !pem) return {};
  std::string out(reinterpret_cast<const char*>(CFDataGetBytePtr(pem)),
                  static_cast<std::size_t>(CFDataGetLength(pem)));
  CFRelease(pem);
  return out;
}

}  // namespace

SystemNetwork read_system_network() {
  SystemNetwork network;
  if (CFDictionaryRef settings = SCDynamicStoreCopyProxies(nullptr)) {
    network.http_proxy = proxy_of(settings, kSCPropNetProxiesHTTPEnable, kSCPropNetProxiesHTTPProxy,
                                  kSCPropNetProxiesHTTPPort);
    network.https_proxy = proxy_of(settings, kSCPropNetProxiesHTTPSEnable,
                                   kSCPropNetProxiesHTTPSProxy, kSCPropNetProxiesHTTPSPort);
    network.no_proxy = exceptions_of(settings);
    CFRelease(settings);
  }
  network.ca_pem = trusted_roots_pem();
  return network;
}

}  // namespace zavo::proxy
