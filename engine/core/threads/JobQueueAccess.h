#pragma once
// Access to the process-wide worker job queue. The queue and its workers belong to the job
// system, which registers the queue at start-up and clears it at shutdown.
class JobQueue;

bool JobQueueExists();
// Null before the job system created the queue and after it destroyed it.
JobQueue* GetJobQueue();
void SetJobQueue(JobQueue* queue);
