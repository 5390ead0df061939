/*
 * Produces PDFs with qpdf. write_picture_pdf wraps an RGB pixel buffer as an image XObject drawn
 * over a single page exactly the picture's size, and writes it uncompressed. optimize_pdf runs a
 * qpdf job that compresses and linearises an existing PDF into a second file, and keeps that file
 * only when it comes out smaller. Both turn qpdf's exceptions into an Error instead of letting
 * them propagate.
 */
#include "files/pdf.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFJob.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <exception>

namespace zavo::vaultsim {
namespace fs = std::filesystem;

namespace {

// qpdf reports through its logger; a server has nobody to read it, and failures come back as
// exceptions with their own text.
std::shared_ptr<QPDFLogger> quiet_logger() {
  auto logger = QPDFLogger::create();
  logger->setInfo(logger->discard());
  logger->setWarn(logger->discard());
  logger->setError(logger->discard());
  return logger;
}

}  // namespace

Result<void> write_picture_pdf(const std::vector<std::uint8_t>& pixels, int width, int height,
                               const fs::path& out) {
  try {
    QPDF pdf;
    pdf.emptyPDF();
    auto image = QPDFObjectHandle::newStream(
        &pdf, std::string(reinterpret_cast<const char*>(pixels.data()), pixels.size()));
    auto dict = image.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    // An image is painted into the unit square, and cm scales that square to the page. For 640 ×
    // 480 the stream reads "q 640 0 0 480 0 0 cm /Im0 Do Q", which fills the MediaBox exactly.
    auto contents =
        QPDFObjectHandle::newStream(&pdf, "q " + std::to_string(width) + " 0 0 " +
                                              std::to_string(height) + " 0 0 cm /Im0 Do Q\n");
    auto page = QPDFObjectHandle::parse("<< /Type /Page /Resources << /XObject << >> >> >>");
    page.replaceKey("/MediaBox",
                    QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, width, height)));
    page.replaceKey("/Contents", contents);
    // /Im0 is the name the content stream's Do paints, so the two names must match.
    page.getKey("/Resources").getKey("/XObject").replaceKey("/Im0", image);
    // false appends the page after the existing pages; the document is empty, so it becomes the
    // only page.
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    QPDFWriter writer(pdf, out.c_str());
    writer.setStreamDataMode(qpdf_s_uncompress);
    writer.setObjectStreamMode(qpdf_o_disable);
    // setStaticID writes a fixed document ID, so two runs on the same pixels give byte-identical
    // files.
    writer.setStaticID(true);  // the same picture makes the same file
    writer.write();
  } catch (const std::exception& e) {
    return Error{"Cannot write " + out.filename().string() + ": " + e.what()};
  }
  return {};
}

Result<PdfOptimization> optimize_pdf(const fs::path& source, const fs::path& out) {
  PdfOptimization outcome;
  std::error_code ec;
  // The size is read before qpdf runs, and an unreadable source fails here without touching `out`.
  outcome.bytes_before = static_cast<std::int64_t>(fs::file_size(source, ec));
  if (ec) return Error{os_error_text(ec)};
  try {
    QPDFJob job;
    job.setLogger(quiet_logger());
    job.config()
        ->inputFile(source.string())
        ->outputFile(out.string())
        ->compressStreams("y")
        ->recompressFlate()
        ->objectStreams("generate")
        ->optimizeImages()
        ->linearize()
        ->warningExit0()
        ->checkConfiguration();
    job.run();
    if (job.getExitCode() == QPDFJob::EXIT_ERROR) {
      // A partial `out` is removed on both failure paths, so a failed optimisation leaves no file
      // behind.
      fs::remove(out, ec);
      return Error{"the PDF could not be read"};
    }
  } catch (const std::exception& e) {
    fs::remove(out, ec);
    return Error{e.what()};
  }
  outcome.bytes_after = static_cast<std::int64_t>(fs::file_size(out, ec));
  if (ec) return Error{os_error_text(ec)};
  // For example, 1,200,000 bytes before and 1,250,000 after gives "kept": `out` is deleted and
  // bytes_after is reset to 1,200,000, so the caller sees no saving.
  if (outcome.bytes_after >= outcome.bytes_before) {
    fs::remove(out, ec);
    outcome.status = "kept";
    outcome.bytes_after = outcome.bytes_before;
  } else {
    outcome.status = "optimized";
  }
  return outcome;
}

}  // namespace zavo::vaultsim
