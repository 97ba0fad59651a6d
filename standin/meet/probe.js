// A page of the meeting origin that tries every way to the client's bridge it could have, and writes down
// what happened. Tests load it into the meeting frame: each way must be closed.
"use strict";
(async () => {
  const result = {};
  const attempt = (name, fn) => {
    try {
      const value = fn();
      result[name] = value === undefined ? "reached-undefined" : "reached";
    } catch (error) {
      result[name] = "blocked:" + (error && error.name);
    }
  };
  attempt("parentDocument", () => window.parent.document.title);
  attempt("parentBridge", () => window.parent.__velmoraBridge);
  attempt("topLocation", () => window.top.location.href);
  attempt("webkitHandler", () => {
    const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.bridge;
    if (!handler) throw new ReferenceError("no handler");
    return handler;
  });
  // Requests the client would obey if it took them from anywhere: leave the screen, act on it.
  window.parent.postMessage({ id: 1, method: "nav.go", params: { path: "/chats" } }, "*");
  window.parent.postMessage(JSON.stringify({ id: 2, method: "nav.go", params: { path: "/chats" } }), "*");
  const target = new URLSearchParams(location.search).get("bridge");
  result.socket = await new Promise((resolve) => {
    if (!target) return resolve("no-target");
    let socket;
    try {
      socket = new WebSocket(target);
    } catch (error) {
      return resolve("blocked:" + error.name);
    }
    socket.onopen = () => {
      socket.send(JSON.stringify({ id: 3, method: "nav.go", params: { path: "/chats" } }));
      resolve("opened");
    };
    socket.onerror = () => resolve("refused");
    setTimeout(() => resolve("timeout"), 10000);
  });
  document.body.dataset.result = JSON.stringify(result);
  document.body.dataset.done = "1";
  document.getElementById("out").textContent = JSON.stringify(result, null, 2);
})();
