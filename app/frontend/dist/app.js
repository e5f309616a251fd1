// The document editor page: a text document kept in a ".orvf" file.
(function () {
  "use strict";

  const docs = window.OrvalisDocuments;
  const editor = document.getElementById("editor");
  const status = document.getElementById("status");
  const nameLabel = document.getElementById("document-name");
  const buttons = ["new", "open", "save", "save-as"].map((id) => document.getElementById(id));

  const state = { path: null, savedText: "", busy: false };

  function invoke(command, payload) {
    if (!window.quor || typeof window.quor.invoke !== "function") {
      return Promise.reject(new Error("native bridge is not available"));
    }
    return window.quor.invoke(command, payload);
  }

  function showStatus(message, isError) {
    status.textContent = message;
    status.classList.toggle("error", Boolean(isError));
  }

  function fileName(path) {
    return path ? path.slice(path.lastIndexOf("/") + 1) : "Untitled.orvf";
  }

  function refreshTitle() {
    const edited = editor.value !== state.savedText ? " — edited" : "";
    nameLabel.textContent = fileName(state.path) + edited;
  }

  // Runs one user action at a time, with the buttons disabled; reports its
  // error. An action asked for while another runs (a shortcut pressed during
  // a save) is ignored.
  async function busy(action) {
    if (state.busy) return;
    state.busy = true;
    buttons.forEach((button) => { button.disabled = true; });
    try {
      await action();
    } catch (error) {
      showStatus((error && error.message) || String(error), true);
    } finally {
      state.busy = false;
      buttons.forEach((button) => { button.disabled = false; });
      refreshTitle();
    }
  }

  function newDocument() {
    state.path = null;
    state.savedText = "";
    editor.value = "";
    showStatus("New document");
  }

  async function openDocument() {
    const chosen = await invoke("teskar.dialog.openFile", { title: "Open Document" });
    if (!Array.isArray(chosen) || chosen.length === 0) return;
    const path = chosen[0];
    if (!docs.isDocumentPath(path)) {
      showStatus("Choose an .orvf document", true);
      return;
    }
    const bytes = await docs.readDocument(invoke, path);
    const text = new TextDecoder("utf-8").decode(bytes);
    state.path = path;
    state.savedText = text;
    editor.value = text;
    showStatus("Opened " + fileName(path) + " (" + bytes.length + " bytes)");
  }

  async function chooseSavePath() {
    const chosen = await invoke("teskar.dialog.saveFile", {
      title: "Save Document",
      defaultName: fileName(state.path),
    });
    return typeof chosen === "string" && chosen.length > 0 ? docs.documentPathFor(chosen) : null;
  }

  async function saveDocument(askForPath) {
    const path = askForPath || !state.path ? await chooseSavePath() : state.path;
    if (!path) return;
    const text = editor.value;
    const written = await docs.writeDocument(invoke, path, new TextEncoder().encode(text));
    state.path = path;
    state.savedText = text;
    showStatus("Saved " + fileName(path) + " (" + written + " bytes)");
  }

  buttons[0].addEventListener("click", () => busy(async () => newDocument()));
  buttons[1].addEventListener("click", () => busy(openDocument));
  buttons[2].addEventListener("click", () => busy(() => saveDocument(false)));
  buttons[3].addEventListener("click", () => busy(() => saveDocument(true)));
  editor.addEventListener("input", refreshTitle);
  document.addEventListener("keydown", (event) => {
    if ((event.metaKey || event.ctrlKey) && event.key.toLowerCase() === "s") {
      event.preventDefault();
      busy(() => saveDocument(event.shiftKey));
    }
  });

  // A save left open by an earlier load of this page (reloaded part way
  // through) would refuse every save of this one: drop it.
  invoke("ossel.file.cancel").catch(() => {});
  refreshTitle();
})();
