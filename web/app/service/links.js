// Reading the program's deep links ("mervantotarn://auth?code=…").

// The query's parameters, or the fragment's when the query is empty.
export function linkParams(link) {
  const text = String(link ?? "");
  const hash = text.indexOf("#");
  const beforeHash = hash < 0 ? text : text.slice(0, hash);
  const fragment = hash < 0 ? "" : text.slice(hash + 1);
  const mark = beforeHash.indexOf("?");
  const query = mark < 0 ? "" : beforeHash.slice(mark + 1);
  return new URLSearchParams(query !== "" ? query : fragment);
}

// A return page hands errors over as error, error_code or error_description.
const CARRIES_ERROR = /[?&#](error|error_code|error_description)=/;

export function linkCarriesError(link) {
  return CARRIES_ERROR.test(String(link ?? ""));
}
