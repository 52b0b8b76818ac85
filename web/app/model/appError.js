// The front end's one failure value: the text the user reads and a short code
// ("error" for host failures, "auth", "email", "network", "refused" or a code
// sent by the service).
export class AppError extends Error {
  constructor(message, code = "error") {
    super(message);
    this.name = "AppError";
    this.code = code;
  }
}

// Any rejection turned into the text to show: the host rejects with a bare
// string, libraries with Error objects.
export function failureText(failure) {
  if (failure == null) return "";
  if (typeof failure === "string") return failure;
  if (typeof failure.message === "string") return failure.message;
  return String(failure);
}
