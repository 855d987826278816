// The running transfer, driven by the data socket's notifications: the connection comes up,
// 16 KB chunks are read from the file and sent, or received and written, and the transfer ends
// with its reply, its log line and its accounting.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/drives.h"
#include "session/ftp_session.h"
#include "session/local_files.h"

namespace {

// Seconds a data connection may wait for each send and for each receive.
constexpr int32_t DATA_TIMEOUT_SECONDS = 300;

// The reason a transfer failed, from the socket's code of the direction that was running.
StringEntry<> Reason(int code, int pendingCode) {
  if (code == pendingCode) return IDS_REASON_CLIENT_ABORTED;
  if (code == SE_RESET || code == SE_NOT_CONNECTED || code == SE_CLOSED)
    return IDS_REASON_CLIENT_CLOSED;
  if (code == SE_TIMEOUT) return IDS_REASON_TIMED_OUT;
  return IDS_REASON_UNKNOWN;
}

// "%.*f" in the C locale (Qt sets the process locale).
void FormatFixed(char* text, size_t size, float value, int decimals) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                              decimals);
  size_t length = result.ec == std::errc() ? static_cast<size_t>(result.ptr - buffer) : 0;
  if (length >= size) length = size - 1;
  std::memcpy(text, buffer, length);
  text[length] = '\0';
}

}  // namespace

void RFTPSComInterp::AllocXferBuffer(int size) {
  FreeXferBuffer();
  XferBuffer = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
  XferSize = size;
}

void RFTPSComInterp::FreeXferBuffer() {
  std::free(XferBuffer);
  XferBuffer = nullptr;
  // Every transfer ends here: the file layer keeps nothing of its file open.
  platform::DriveFileChunksDone(XferFile);
}

void RFTPSComInterp::DeleteDataSocket() {
  delete DataSocket;
  DataSocket = nullptr;
}

void RFTPSComInterp::DeletePasvSocket() {
  delete PasvSocket;
  PasvSocket = nullptr;
}

void RFTPSComInterp::NewDataSocket() {
  DataSocket = new RFTPSocket(HInstance, HWndMain, WM_SocketNotify, RWinSocket::Stream);
  // A running transfer keeps the control connection from timing out while its bytes move.
  DataSocket->KeepAlive = CtrlSocket;
}

int RFTPSComInterp::ConnectDataSocket() {
  DeleteDataSocket();
  NewDataSocket();
  int code = DataSocket->Connect(DataIP, DataPort, LocalDataPort);
  // Port L-1 may be held by another connection of this host; any port serves the client then.
  if (code == SE_ADDR_IN_USE) code = DataSocket->Connect(DataIP, DataPort, 0);
  return code;
}

void RFTPSComInterp::RateText(char* text, int size) {
  float seconds = static_cast<float>(GetTickCount() - XferStart + 10) * 0.001f;
  float rate = static_cast<float>(XferBytes) / seconds;
  char number[48];
  const char* unit = "Kb/sec";
  if (rate > 100000) {
    FormatFixed(number, sizeof number, rate * 0.001f, 0);
  } else if (rate > 10000) {
    FormatFixed(number, sizeof number, rate * 0.001f, 1);
  } else if (rate > 1000) {
    FormatFixed(number, sizeof number, rate * 0.001f, 2);
  } else {
    FormatFixed(number, sizeof number, rate, 0);
    unit = "bytes/sec";
  }
  std::snprintf(text, static_cast<size_t>(size), " (%s %s - %lu bytes)", number, unit,
                static_cast<unsigned long>(XferBytes));
}

void RFTPSComInterp::ReplyWithBaseName(TransferReply reply) {
  if (const auto* plain = std::get_if<StringEntry<>>(&reply)) {
    ReplyId(*plain);
    return;
  }
  char name[SESSION_PATH_SIZE];
  std::snprintf(name, sizeof name, "%s", BaseName(ClientPath(XferFile)));
  ReplyId(std::get<StringEntry<const char*>>(reply), name);
}

void RFTPSComInterp::DataConnected(int code) {
  if (XferState != TS_WAIT_RETR && XferState != TS_WAIT_STOR && XferState != TS_WAIT_LIST)
    return;
  if (PasvMode && PasvSocket) {
    DeleteDataSocket();
    NewDataSocket();
    if (code == SE_OK) code = DataSocket->Accept(*PasvSocket);
    if (code == SE_WOULD_BLOCK) {
      DeleteDataSocket();
      return;
    }
    if (code == SE_OK) {
      char peer[20];
      std::snprintf(peer, sizeof peer, "%s", DataSocket->GetPeerAddress());
      // Only the client itself may take the passive port; anyone else is shut out at once and
      // the listener goes on waiting for the client.
      if (std::strcmp(peer, CtrlSocket->GetPeerAddress()) != 0) {
        DeleteDataSocket();
        LogSession(LK_SECURITY, "Refused passive data connection from %s (client is %s)", peer,
                   CtrlSocket->GetPeerAddress());
        return;
      }
    }
    DeletePasvSocket();
    PasvMode = 0;
    XferBytes = 0;
    ChunkBytes = 0;
    if (XferState == TS_WAIT_RETR)
      ReplyRetrOpening();
    else if (XferState == TS_WAIT_STOR)
      ReplyStoreOpening();
    else
      ReplyId(IDS_PASV_DATA_CONNECTION_OPEN);
  }
  if (!DataSocket) return;

  RSockTimeoutsStr timeouts = {0, 0, DATA_TIMEOUT_SECONDS, DATA_TIMEOUT_SECONDS, 0};
  DataSocket->SetTimeouts(timeouts);
  XferBytes = 0;
  ChunkBytes = 0;
  switch (XferState) {
    case TS_WAIT_RETR:
      if (code != SE_OK) {
        EndDownload(TransferEnd::Failed, DownloadOf::File, IDS_RETR_ABORTED);
        return;
      }
      XferState = TS_SENDING;
      DataSend(SE_OK);
      return;
    case TS_WAIT_STOR:
      if (code == SE_OK) {
        XferState = TS_RECEIVING;
        code = DataSocket->ReceiveRaw(XferBuffer, XferSize, &ChunkBytes, 0);
      }
      if (code != SE_OK) EndUpload(TransferEnd::Failed, IDS_STOR_HOST_UNREACHABLE);
      return;
    case TS_WAIT_LIST:
      if (code != SE_OK) {
        EndDownload(TransferEnd::Failed, DownloadOf::Listing, IDS_DATA_CONNECTION_CLOSED);
        return;
      }
      XferState = TS_LISTING;
      if (XferSize <= 0) {
        EndDownload(TransferEnd::Complete, DownloadOf::Listing, IDS_TRANSFER_COMPLETE);
        return;
      }
      if (DataSocket->SendRaw(XferBuffer, XferSize, &ChunkBytes) != SE_OK)
        EndDownload(TransferEnd::Failed, DownloadOf::Listing, IDS_DATA_CONNECTION_CLOSED);
      return;
    default:
      return;
  }
}

int RFTPSComInterp::CutStoredFile(int64_t charge) {
  if (StoreCutLength < 0) return Quota->Adjust(charge);
  int64_t size = DriveFileSize(XferFile, ConfinedHome());
  int64_t giveBack = size > StoreCutLength ? size - StoreCutLength : 0;
  if (!Quota->Adjust(giveBack + charge)) return 0;
  TruncateDriveFile(XferFile, StoreCutLength, ConfinedHome());
  StoreCutLength = -1;
  return 1;
}

void RFTPSComInterp::DataReceive(int code) {
  if (XferState != TS_RECEIVING) return;
  if (code != SE_OK && code != SE_CLOSED) {
    EndUpload(TransferEnd::Failed, IDS_STOR_ABORTED);
    return;
  }
  if (ChunkBytes == 0) {
    EndUpload(TransferEnd::Complete, IDS_STOR_COMPLETE);
    return;
  }
  XferBytes += static_cast<uint64_t>(ChunkBytes);
  bool cutNow = StoreCutLength >= 0;
  int64_t cutGiveBack = 0;
  if (cutNow) {
    int64_t size = DriveFileSize(XferFile, ConfinedHome());
    cutGiveBack = size > StoreCutLength ? size - StoreCutLength : 0;
  }
  if (!CutStoredFile(-static_cast<int64_t>(ChunkBytes))) {
    bool overQuota = Quota->WouldExceed(cutGiveBack - ChunkBytes);
    EndUpload(TransferEnd::Failed,
              overQuota ? TransferReply{IDS_STOR_INSUFFICIENT_QUOTA} : IDS_STOR_QUOTA_UNRECORDED);
    return;
  }
  platform::DriveAppendShortfall shortfall;
  if (!AppendChunk(&shortfall)) {
    Quota->UndoAdjust();
    // The bytes cut away are gone whatever happens now, and so are the bytes of earlier chunks
    // that never reached the file; the part of the chunk a short write left in the file stays
    // charged: the record keeps to what the file holds.
    Quota->Adjust(cutGiveBack + static_cast<int64_t>(shortfall.unwritten) -
                  static_cast<int64_t>(shortfall.chunkWritten));
    EndUpload(TransferEnd::Failed, IDS_STOR_DISK_FULL);
    return;
  }
  ChunkBytes = 0;
  if (code != SE_CLOSED) {
    if (DataSocket->ReceiveRaw(XferBuffer, XferSize, &ChunkBytes, 0) != SE_OK) {
      EndUpload(TransferEnd::Failed, IDS_STOR_ABORTED);
      return;
    }
  }
  NotifyTrackingState();
}

// The file is opened for each chunk and closed again, so that it is never held open between
// the steps of the loop. A regular file's chunk goes from the file to the socket inside the
// host, the part the host has no room for now read into XferBuffer at once; a device's chunk is
// read into XferBuffer and sent from there. XferOffset moves past the chunk. The chunk's bytes;
// 0 at the end of the file; -1 when the file cannot give it or the send cannot start.
int64_t RFTPSComInterp::SendNextChunk() {
  if (IsDevicePath(XferFile)) {
    int64_t got = ReadDeviceChunk();
    if (got <= 0) return got;
    return DataSocket->SendRaw(XferBuffer, static_cast<int>(got), &ChunkBytes) == SE_OK ? got : -1;
  }
  platform::DriveFileChunk file;
  if (!file.Open(XferFile, ConfinedHome())) return -1;
  int length = 0;
  if (DataSocket->SendFileRaw(file.Descriptor(), XferOffset, XFER_CHUNK_SIZE, XferBuffer,
                              &ChunkBytes, &length) != SE_OK) {
    file.Failed();
    return -1;
  }
  XferOffset += length;
  return length;
}

int64_t RFTPSComInterp::ReadDeviceChunk() {
  FILE* file = OpenLocalFile(XferFile, "rb");
  if (!file) return -1;
  // A device that cannot be positioned (a port) streams from where it is.
  fseeko(file, static_cast<off_t>(XferOffset), SEEK_SET);
  size_t got = std::fread(XferBuffer, 1, XFER_CHUNK_SIZE, file);
  long long position = ftello(file);
  XferOffset = position >= 0 ? position : XferOffset + static_cast<int64_t>(got);
  std::fclose(file);
  return static_cast<int64_t>(got);
}

// Appends the chunk received (ChunkBytes at XferBuffer); XferOffset becomes the file's length.
bool RFTPSComInterp::AppendChunk(platform::DriveAppendShortfall* shortfall) {
  if (!IsDevicePath(XferFile)) {
    int64_t end = platform::DriveFileAppendChunk(XferFile, XferBuffer,
                                                 static_cast<size_t>(ChunkBytes), ConfinedHome(),
                                                 this, shortfall);
    if (end < 0) return false;
    XferOffset = end;
    return true;
  }
  FILE* file = OpenLocalFile(XferFile, "ab");
  if (!file) return false;
  size_t written = std::fwrite(XferBuffer, 1, static_cast<size_t>(ChunkBytes), file);
  bool failed = written < static_cast<size_t>(ChunkBytes) || std::fflush(file) != 0;
  std::fclose(file);
  if (!failed) XferOffset += ChunkBytes;
  return !failed;
}

void RFTPSComInterp::DataSend(int code) {
  if (XferState != TS_SENDING && XferState != TS_LISTING) return;
  if (code != SE_OK) {
    if (XferState == TS_LISTING)
      EndDownload(TransferEnd::Failed, DownloadOf::Listing, IDS_DATA_CONNECTION_CLOSED);
    else
      EndDownload(TransferEnd::Failed, DownloadOf::File, IDS_RETR_ABORTED);
    return;
  }
  if (XferState == TS_LISTING) {
    EndDownload(TransferEnd::Complete, DownloadOf::Listing, IDS_TRANSFER_COMPLETE);
    return;
  }
  XferBytes += static_cast<uint64_t>(ChunkBytes);
  ChunkBytes = 0;
  int64_t got = SendNextChunk();
  if (got < 0) {
    EndDownload(TransferEnd::Failed, DownloadOf::File, IDS_RETR_ABORTED);
    return;
  }
  if (got == 0) {
    EndDownload(TransferEnd::Complete, DownloadOf::File, IDS_RETR_COMPLETE);
    return;
  }
  NotifyTrackingState();
}

void RFTPSComInterp::DataClosed(int code) {
  switch (XferState) {
    case TS_RECEIVING:
      if (code == SE_CLOSED)
        EndUpload(TransferEnd::Complete, IDS_STOR_COMPLETE);
      else
        EndUpload(TransferEnd::Failed, IDS_STOR_ABORTED);
      break;
    case TS_SENDING:
      EndDownload(TransferEnd::Failed, DownloadOf::File, IDS_RETR_ABORTED);
      break;
    case TS_LISTING:
      EndDownload(TransferEnd::Failed, DownloadOf::Listing, IDS_TRANSFER_ABORTED);
      break;
    case TS_WAIT_RETR:
      // Nothing was sent: the charge goes back.
      Ratios->RefundDownload();
      FilesDown -= 1;
      NrDownloads -= 1;
      ReportCounts();
      break;
    case TS_WAIT_STOR:
      NrUploads -= 1;
      ReportCounts();
      break;
    default:
      break;
  }
  DeleteDataSocket();
  DeletePasvSocket();
  FreeXferBuffer();
  PasvMode = 0;
  XferState = TS_IDLE;
  SendNextReply();
  NotifyTrackingState();
}

void RFTPSComInterp::DiscardFailedUpload() {
  const char* home = ConfinedHome();
  if (StoreMode == STORE_APPEND || IsDevicePath(XferFile)) return;
  if (StoreCutLength >= 0) return;  // never cut: the existing file is as it was
  if (StoreKeepLength > 0) {
    int64_t size = DriveFileSize(XferFile, home);
    if (size > StoreKeepLength) {
      Quota->Adjust(size - StoreKeepLength);
      TruncateDriveFile(XferFile, StoreKeepLength, home);
    }
    return;
  }
  Quota->AdjustByFile(XferFile);
  DeleteDriveFile(XferFile, home);
}

bool RFTPSComInterp::FinishAppends() {
  uint64_t unwritten = 0;
  if (IsDevicePath(XferFile) || platform::DriveFileAppendsDone(XferFile, this, &unwritten) == 0)
    return true;
  if (unwritten && Quota) Quota->Adjust(static_cast<int64_t>(unwritten));
  return false;
}

void RFTPSComInterp::FinishUnrepliedUpload() {
  if (XferState != TS_RECEIVING || FinishAppends()) return;
  char reason[SESSION_TEXT_SIZE];
  FormatString(reason, sizeof reason, IDS_REASON_DISK_FULL);
  LogTransferEnd(LK_PUT, IDS_LOG_RECEIVE_FAILED, reason);
}

void RFTPSComInterp::EndUpload(TransferEnd end, TransferReply reply) {
  bool failed = end == TransferEnd::Failed;
  // The last reply tells what the file holds: its appends go to the host first.
  if (!FinishAppends() && !failed) {
    failed = true;
    reply = IDS_STOR_DISK_FULL;
  }
  RSockStateStr state;
  std::memset(&state, 0, sizeof state);
  if (DataSocket) DataSocket->GetState(state);
  ReplyWithBaseName(reply);
  DeleteDataSocket();
  FreeXferBuffer();
  XferState = TS_IDLE;

  char reason[SESSION_TEXT_SIZE] = "";
  if (failed) {
    FilesUp -= 1;
    DiscardFailedUpload();
    StringEntry<> why = Reason(state.ReceiveCode, SE_RECEIVE);
    if (reply == TransferReply{IDS_STOR_DISK_FULL}) why = IDS_REASON_DISK_FULL;
    if (reply == TransferReply{IDS_STOR_INSUFFICIENT_QUOTA}) why = IDS_REASON_INSUFFICIENT_QUOTA;
    if (reply == TransferReply{IDS_STOR_QUOTA_UNRECORDED}) why = IDS_REASON_QUOTA_UNRECORDED;
    FormatString(reason, sizeof reason, why);
  } else {
    // An empty upload still replaces the file it was sent for.
    if (StoreCutLength >= 0) CutStoredFile(0);
    RateText(reason, sizeof reason);
  }
  LogTransferEnd(LK_PUT, failed ? IDS_LOG_RECEIVE_FAILED : IDS_LOG_RECEIVED, reason);

  NotifyTrackingState();
  BytesUp += XferBytes;
  if (!failed) Ratios->CreditUpload(XferBytes);
  StoreCutLength = -1;
  NrUploads -= 1;
  ReportCounts();
}

void RFTPSComInterp::EndDownload(TransferEnd end, DownloadOf what, TransferReply reply) {
  bool failed = end == TransferEnd::Failed;
  bool isFile = what == DownloadOf::File;
  int entryState = XferState;
  RSockStateStr state;
  std::memset(&state, 0, sizeof state);
  if (DataSocket) DataSocket->GetState(state);

  char reason[SESSION_TEXT_SIZE] = "";
  if (failed) {
    // The socket goes first: a running send still reads the buffer.
    DeleteDataSocket();
    FreeXferBuffer();
    XferState = TS_IDLE;
    if (isFile) {
      Ratios->RefundDownload();
      FilesDown -= 1;
    }
    FormatString(reason, sizeof reason, Reason(state.SendCode, SE_SEND));
  } else {
    FreeXferBuffer();
    XferState = TS_CLOSING;
    int code = DataSocket ? DataSocket->Close() : SE_NOT_CONNECTED;
    // A close that cannot start reports nothing; finish as its notice would.
    if (code == SE_NOT_CONNECTED || code == SE_NOT_STARTED) {
      uint32_t id = DataSocket ? DataSocket->Id : 0;
      PostMessage(HWndMain, WM_SocketNotify, RWinSocket::EncodeNotify(SE_CLOSE, SE_CLOSED),
                  static_cast<LPARAM>(id));
    }
    if (isFile) RateText(reason, sizeof reason);
  }
  ReplyWithBaseName(reply);
  if (isFile) LogTransferEnd(LK_GET, failed ? IDS_LOG_SEND_FAILED : IDS_LOG_SENT, reason);
  if (isFile || entryState == TS_WAIT_RETR) {
    NrDownloads -= 1;
    ReportCounts();
  }
  if (isFile) BytesDown += XferBytes;
  NotifyTrackingState();
}

void RFTPSComInterp::LogTransferEnd(int kind, StringEntry<unsigned, const char*> entry,
                                    const char* reason) {
  char line[512];
  FormatString(line, sizeof line, entry, static_cast<unsigned>(SessionNo), XferFile);
  size_t used = std::strlen(line);
  std::snprintf(line + used, sizeof line - used, "%s", reason);
  LogText(kind, line);
}
