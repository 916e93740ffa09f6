/*
 * Turns a FrameInfo reply into a geometry, checks that size, and derives the LineRead report count
 * and the FrameBuffer size from it. A LineAssembler then gets each report of a line through take,
 * in arrival order, then endLine once. Its line, column and component counters carry over from one
 * take call to the next.
 */
#include "FrameCapture.h"

#include <algorithm>

namespace kdm::operations {

namespace {

constexpr std::int32_t TransferGranule = 64;
constexpr std::int32_t RowGranule = 4;
constexpr std::int32_t MinimumExtent = 101;
constexpr std::int32_t MaximumTransferWidth = 2047;
constexpr std::int32_t MaximumHeight = 1299;

// Rounds up to a multiple of granule: roundUp(100, 64) is 163 / 64 = 2, times 64 = 128.
constexpr std::int32_t roundUp(std::int32_t value, std::int32_t granule)
{
    return (value + granule - 1) / granule * granule;
}

} // namespace

CaptureGeometry geometryFromFrameInfo(std::span<const std::uint8_t> reply)
{
    CaptureGeometry geometry;
    // Low byte first: reply[1] = 0x20 and reply[2] = 0x03 give 800, so TransferWidth is 832 and
    // CaptureWidth 800.
    geometry.ReportedWidth = reply[1] + 256 * reply[2];
    geometry.TransferWidth = roundUp(geometry.ReportedWidth, TransferGranule);
    geometry.CaptureWidth = roundUp(geometry.ReportedWidth, RowGranule);
    geometry.CaptureHeight = reply[3] + 256 * reply[4];
    return geometry;
}

bool sizeAccepted(const CaptureGeometry &geometry)
{
    return geometry.TransferWidth >= MinimumExtent && geometry.TransferWidth <= MaximumTransferWidth &&
           geometry.CaptureHeight >= MinimumExtent && geometry.CaptureHeight <= MaximumHeight;
}

int reportsPerLine(const CaptureGeometry &geometry)
{
    // One line is TransferWidth × 3 bytes in 64-byte reports: 832 / 64 × 3 = 39.
    return geometry.TransferWidth / TransferGranule * BytesPerPixel;
}

std::size_t frameBufferBytes(const CaptureGeometry &geometry)
{
    return static_cast<std::size_t>(geometry.CaptureWidth) * static_cast<std::size_t>(geometry.CaptureHeight) *
           BytesPerPixel;
}

LineAssembler::LineAssembler(const CaptureGeometry &geometry, std::span<std::uint8_t> frameBuffer)
    : m_geometry(geometry), m_frameBuffer(frameBuffer),
      m_rowBytes(static_cast<std::size_t>(geometry.CaptureWidth) * BytesPerPixel)
{
}

void LineAssembler::take(std::span<const std::uint8_t> payload)
{
    // The row stays fixed for the whole payload because only endLine advances m_line.
    std::uint8_t *const row = m_frameBuffer.data() + static_cast<std::size_t>(m_line) * m_rowBytes;
    for (const std::uint8_t byte : payload) {
        // Red arrives first and goes last: FrameBuffer pixels are blue, green, red.
        if (m_column < m_geometry.CaptureWidth)
            row[static_cast<std::size_t>(m_column) * BytesPerPixel + static_cast<std::size_t>(2 - m_component)] = byte;
        if (m_component == 2) {
            m_component = 0;
            ++m_column;
        } else {
            ++m_component;
        }
    }
}

void LineAssembler::endLine()
{
    // With ReportedWidth 101, CaptureWidth is 104 and TransferWidth 128: take wrote columns 101 to
    // 103 and they are zeroed here, while take dropped columns 104 to 127. When TransferWidth
    // equals ReportedWidth, so does CaptureWidth.
    if (m_geometry.TransferWidth > m_geometry.ReportedWidth) {
        const auto rowStart =
            m_frameBuffer.begin() + static_cast<std::ptrdiff_t>(m_line) * static_cast<std::ptrdiff_t>(m_rowBytes);
        std::fill(rowStart + m_geometry.ReportedWidth * BytesPerPixel,
                  rowStart + static_cast<std::ptrdiff_t>(m_rowBytes), std::uint8_t{0});
    }
    m_column = 0;
    ++m_line;
}

std::span<const std::uint8_t> LineAssembler::row(int y) const
{
    return std::span<const std::uint8_t>(m_frameBuffer).subspan(static_cast<std::size_t>(y) * m_rowBytes, m_rowBytes);
}

} // namespace kdm::operations
