// Reading and writing ".orvf" documents through the native document commands.
// Contents travel as base64 chunks: one file open for writing and one for
// reading at a time.
(function (global) {
  "use strict";

  // Bytes per appended chunk: 73,728 bytes are 98,304 base64 characters, the
  // most one append takes.
  const WRITE_CHUNK_BYTES = 73728;
  const DOCUMENT_EXTENSION = ".orvf";

  function bytesToBase64(bytes) {
    let binary = "";
    const step = 8192;
    for (let i = 0; i < bytes.length; i += step) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + step));
    }
    return global.btoa(binary);
  }

  function base64ToBytes(text) {
    const binary = global.atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  function isDocumentPath(path) {
    return typeof path === "string" && path.startsWith("/") && path.endsWith(DOCUMENT_EXTENSION);
  }

  // A path chosen in the save panel, with the document extension added when
  // it is missing.
  function documentPathFor(path) {
    return path.endsWith(DOCUMENT_EXTENSION) ? path : path + DOCUMENT_EXTENSION;
  }

  // Writes `bytes` to the document at `path`; resolves with the byte count the
  // native side wrote, which is always the whole document. A begin that is
  // refused (another save is running, the file is read-only, ...) ends the
  // save at once and touches nothing. A save that fails after its begin is
  // cancelled, which leaves the previous document as it was.
  async function writeDocument(invoke, path, bytes) {
    await invoke("ossel.file.begin", path);
    let reply;
    try {
      for (let offset = 0; offset < bytes.length; offset += WRITE_CHUNK_BYTES) {
        await invoke("ossel.file.append", bytesToBase64(bytes.subarray(offset, offset + WRITE_CHUNK_BYTES)));
      }
      reply = await invoke("ossel.file.finish");
    } catch (error) {
      try {
        await invoke("ossel.file.cancel");
      } catch (ignored) {
        // The save already failed; its error is the one to report.
      }
      throw error;
    }
    const written = reply && reply.bytes;
    if (written !== bytes.length) {
      throw new Error("The document was not saved: " + written + " of " + bytes.length + " bytes written");
    }
    return written;
  }

  // Reads the whole file at `path` as bytes.
  async function readDocument(invoke, path) {
    const opened = await invoke("ossel.file.read.begin", path);
    try {
      const bytes = new Uint8Array(opened.bytes);
      let length = 0;
      for (;;) {
        const chunk = base64ToBytes(await invoke("ossel.file.read.chunk"));
        if (chunk.length === 0) break;
        if (length + chunk.length > bytes.length) throw new Error("document changed while it was read");
        bytes.set(chunk, length);
        length += chunk.length;
      }
      return bytes.subarray(0, length);
    } finally {
      await invoke("ossel.file.read.finish");
    }
  }

  const api = Object.freeze({
    WRITE_CHUNK_BYTES,
    bytesToBase64,
    base64ToBytes,
    isDocumentPath,
    documentPathFor,
    writeDocument,
    readDocument,
  });
  global.OrvalisDocuments = api;
  if (typeof module === "object" && module.exports) module.exports = api;
})(typeof window === "object" ? window : globalThis);
