// Opening the scan details for the first time costs the page much more than any later opening:
// the grid's and the component kit's code runs for the first time, and their styles are made and
// inserted into the page. Rendered once while the page is idle after a scan, a grid of one made-up
// group pays that before the first click. It is never seen, focused or read aloud, and leaves the
// page as soon as it has been committed.
import { MaterialReactTable } from 'material-react-table';
import { useEffect, useState } from 'react';
import { createPortal } from 'react-dom';

import type { DuplicateGroup } from '../records/duplicateGroup';
import { useScanDetailsGrid } from './useScanDetailsGrid';

const SAMPLE: DuplicateGroup[] = [
  {
    name: 'sample.jpg',
    extension: 'jpg',
    path: '/sample/sample.jpg',
    files: ['/sample/copy/sample.jpg'],
    file_size: 1_000_000,
    duplicates_size: 1_000_000,
    group_size: 2_000_000,
    hash: 'sample',
  },
];

// Once for the page's life: the styles stay and the code stays warm.
let warmedUp = false;

function SampleGrid({ onCommitted }: { onCommitted: () => void }) {
  const { table } = useScanDetailsGrid(SAMPLE);
  useEffect(onCommitted, [onCommitted]);
  return <MaterialReactTable table={table} />;
}

export default function ScanDetailsWarmUp() {
  const [rendering, setRendering] = useState(false);
  useEffect(() => {
    if (warmedUp) return;
    // After the next frame, so that the frame showing the scan's result is not held up.
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => {
        setRendering(true);
      }, 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, []);
  if (!rendering) return null;
  return createPortal(
    <div
      aria-hidden
      inert
      style={{
        position: 'fixed',
        top: 0,
        left: -10_000,
        width: 1000,
        height: 400,
        visibility: 'hidden',
        pointerEvents: 'none',
      }}
    >
      <SampleGrid
        onCommitted={() => {
          warmedUp = true;
          setRendering(false);
        }}
      />
    </div>,
    document.body,
  );
}
