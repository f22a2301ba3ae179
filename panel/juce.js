// The page's side of the web bridge: native functions and events from the native side.
// A plain script (no module): it defines the globals getNativeFunction and window.__JUCE__.
//
// The page is served from http://127.0.0.1:<port>/<token>/; every bridge route lies below
// that root. At load the script asks the native side, synchronously, for the page's
// session and the names of its native functions, so both are known to the scripts that
// follow. Opened any other way (a file preview) the function list is empty.
//
// Calls are numbered in the order the page makes them; the native side runs them in
// that order, and their promises settle in that order too, whichever connection answers
// first. Events come on one Server-Sent Events stream; calls wait until it is open (or
// has failed), so no event that follows a call's answer can be missed.

(function () {
  "use strict";

  const bridgeRoot = (function () {
    if (window.location.protocol !== "http:")
      return null;

    const firstSegment = window.location.pathname.split("/")[1];
    return firstSegment ? window.location.origin + "/" + firstSegment + "/" : null;
  })();

  function loadInitialisation() {
    if (bridgeRoot === null)
      return null;

    try {
      const request = new XMLHttpRequest();
      request.open("GET", bridgeRoot + "__juce__/init", false);
      request.send();

      if (request.status !== 200)
        return null;

      const init = JSON.parse(request.responseText);
      return typeof init.session === "string" && Array.isArray(init.functions) ? init : null;
    } catch (error) {
      return null;
    }
  }

  const init = loadInitialisation();

  class ListenerList {
    constructor() {
      this.listeners = new Map();
      this.nextId = 0;
    }

    add(fn) {
      const id = this.nextId++;
      this.listeners.set(id, fn);
      return id;
    }

    remove(id) {
      this.listeners.delete(id);
    }

    call(payload) {
      for (const fn of Array.from(this.listeners.values())) {
        try {
          fn(payload);
        } catch (error) {
          // One failing listener must not keep the event from the others.
          setTimeout(() => { throw error; });
        }
      }
    }
  }

  class Backend {
    constructor() {
      this.eventListeners = new Map();
    }

    /** Registers fn for the native side's events of that id; returns a handle for
        removeEventListener. */
    addEventListener(eventId, fn) {
      if (!this.eventListeners.has(eventId))
        this.eventListeners.set(eventId, new ListenerList());

      return [eventId, this.eventListeners.get(eventId).add(fn)];
    }

    removeEventListener([eventId, id]) {
      if (this.eventListeners.has(eventId))
        this.eventListeners.get(eventId).remove(id);
    }

    /** Delivers an event from the native side to its listeners. */
    emitByBackend(eventId, payload) {
      if (this.eventListeners.has(eventId))
        this.eventListeners.get(eventId).call(payload);
    }
  }

  const backend = new Backend();

  window.__JUCE__ = {
    backend: backend,
    initialisationData: {
      __juce__functions: init !== null ? init.functions.slice() : [],
    },
  };

  // The event stream; calls wait for it to open, or to fail, or two seconds at most.
  const streamReady = new Promise((resolve) => {
    if (init === null || typeof EventSource === "undefined") {
      resolve();
      return;
    }

    const stream = new EventSource(bridgeRoot + "__juce__/events/" + init.session);
    stream.addEventListener("open", () => resolve());
    stream.addEventListener("error", () => resolve());
    setTimeout(resolve, 2000);

    stream.addEventListener("message", (message) => {
      let event;

      try {
        event = JSON.parse(message.data);
      } catch (error) {
        return;
      }

      backend.emitByBackend(event.eventId, event.payload);
    });
  });

  // Settling in call order: an answer waits for the answers of all earlier calls.
  let nextCallNumber = 0;
  let nextToSettle = 0;
  const settled = new Map();

  function settleInOrder(number, settle) {
    settled.set(number, settle);

    while (settled.has(nextToSettle)) {
      const next = settled.get(nextToSettle);
      settled.delete(nextToSettle);
      ++nextToSettle;
      next();
    }
  }

  function callNative(name, params) {
    if (init === null)
      return Promise.reject(new Error("no native side for " + name));

    const number = nextCallNumber++;
    const body = JSON.stringify({ name: name, params: params });

    return new Promise((resolve, reject) => {
      streamReady
        .then(() => fetch(bridgeRoot + "__juce__/call/" + init.session + "/" + number, {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: body,
          cache: "no-store",
        }))
        .then((response) => response.text().then((text) => {
          let answer;

          try {
            answer = JSON.parse(text);
          } catch (error) {
            throw new Error(name + ": unreadable answer (" + response.status + ")");
          }

          if (!response.ok)
            throw new Error(name + ": " + (answer.error || response.status));

          return answer.result === undefined ? null : answer.result;
        }))
        .then((result) => settleInOrder(number, () => resolve(result)),
              (error) => settleInOrder(number, () => reject(error)));
    });
  }

  /** A function that calls the native function of that name with its arguments and
      returns a promise of the native side's answer. */
  window.getNativeFunction = function (name) {
    return function () {
      return callNative(name, Array.prototype.slice.call(arguments));
    };
  };
})();
