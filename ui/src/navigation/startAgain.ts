// Starting again means starting afresh: a reload at the home page drops whatever state broke.
export function startAgain(): void {
  window.location.replace('/');
}
